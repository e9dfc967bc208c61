#include "src/update/update.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "src/downloads/private_folder.h"
#include "support/spawn.h"
#include "support/text.h"

namespace yarvo::update {

int update_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  const double share = static_cast<double>(received) / static_cast<double>(total) * 100.0;
  return static_cast<int>(std::min(std::round(share), 100.0));
}

OrderedJson update_progress_payload(std::uint64_t received, std::uint64_t total) {
  OrderedJson payload = OrderedJson::object();
  payload["received"] = received;
  payload["total"] = total;
  payload["percent"] = update_percent(received, total);
  return payload;
}

void emit_update_progress(EventSink& events, const OrderedJson& payload, std::function<void()> ran) {
  try {
    events.emit_all_then(kProgressEvent, payload, ran);
  } catch (...) {
    // A window that cannot take the event does not fail the chunk.
    if (ran) ran();
  }
}

Result<Json> yarvo_update_begin(UpdateSlot& slot, std::string_view filename,
                                std::optional<std::uint64_t> total) {
  return Json(YARVO_TRY(downloads::begin_slot_download(slot, downloads::kUpdateFolderName, filename, total)));
}

void yarvo_update_chunk(UpdateSlot& slot, UpdateApp& app, std::string_view data,
                        std::function<void(Result<Json>)> answer) {
  // The slot's lock is released inside the append, before the event goes out.
  auto progress = downloads::append_slot_chunk(slot, data);
  if (!progress) return answer(Err{progress.error()});
  // Called at most once (the sink's promise), so the answer may move.
  auto once = std::make_shared<std::function<void(Result<Json>)>>(std::move(answer));
  emit_update_progress(app.events, update_progress_payload(progress->received, progress->total),
                       [once, received = progress->received] {
                         if (*once) std::exchange(*once, {})(Json(received));
                       });
}

InstallerCommand installer_command(const std::string& path) {
  const std::string name = ascii_lower(lossy_utf8(downloads::split_path(path).name));
  if (name.ends_with(".exe") || name.ends_with(".msi")) return {path, {"/S", "/UPDATE", "/R"}, false};
  if (name.ends_with(".appimage")) return {path, {}, true};
  return {"xdg-open", {path}, false};
}

Result<Json> yarvo_update_install(UpdateSlot& slot, UpdateApp& app) {
  downloads::DownloadSlot download;
  {
    auto held = slot.lock();
    if (!held) return Err{downloads::kStatePoisoned};
    if (!(*held)->path) return Err{downloads::kNoDownload};
    download = **held;
  }
  const std::string& path = *download.path;

  const auto size = downloads::download_file_size(path);
  if (!size || *size == 0 || *size != download.received) return Err{"incomplete download"};
  if (download.total != 0 && download.total != download.received) return Err{"size mismatch"};

  const InstallerCommand command = installer_command(path);
  if (command.make_executable) (void)::chmod(path.c_str(), 0755);

  SpawnOptions options;
  options.argv.push_back(command.program);
  options.argv.insert(options.argv.end(), command.args.begin(), command.args.end());
  options.stdin_stream = ChildStream::Inherit;
  options.stdout_stream = ChildStream::Null;
  options.stderr_stream = ChildStream::Null;
  auto child = spawn_child(options);
  if (!child) return Err{"Failed to start installer: " + child.error()};
  reap_in_background(child->pid);

  exit_after_installer(app.exit);
  return Json(lossy_utf8(path));
}

}  // namespace yarvo::update
