#include "src/brevak/brevak.h"

namespace yarvo::brevak {

Result<Json> yarvo_brevak_begin(BrevakSlot& slot, std::string_view filename,
                                std::optional<std::uint64_t> total) {
  return Json(YARVO_TRY(downloads::begin_slot_download(slot, downloads::kBrevakFolderName, filename, total)));
}

Result<Json> yarvo_brevak_chunk(BrevakSlot& slot, std::string_view data) {
  const downloads::SlotProgress progress = YARVO_TRY(downloads::append_slot_chunk(slot, data));
  return Json(progress.received);
}

Result<Json> yarvo_brevak_cancel(BrevakSlot& slot) {
  auto held = slot.lock();
  if (!held) return Err{downloads::kStatePoisoned};
  downloads::DownloadSlot& download = **held;
  if (download.path) downloads::remove_download_file(*download.path);
  download = {};
  return Json(nullptr);
}

Result<TakenDownload> take_complete_download(BrevakSlot& slot) {
  downloads::DownloadSlot download;
  {
    auto held = slot.lock();
    if (!held) return Err{downloads::kStatePoisoned};
    download = std::exchange(**held, downloads::DownloadSlot{});
  }
  if (!download.path) return Err{downloads::kNoDownload};
  const auto size = downloads::download_file_size(*download.path);
  const bool complete = size && *size != 0 && *size == download.received &&
                        (download.total == 0 || download.total == download.received);
  if (!complete) {
    downloads::remove_download_file(*download.path);
    return Err{"incomplete download"};
  }
  return TakenDownload{std::move(*download.path)};
}

Result<Json> yarvo_brevak_install(BrevakSlot& slot, const std::optional<std::string>& kind) {
  const TakenDownload taken = YARVO_TRY(take_complete_download(slot));
  return brevak_install_blocking(taken.path, kind.value_or(""));
}

Result<Json> yarvo_brevak_installed() { return brevak_list_installed(); }

}  // namespace yarvo::brevak
