#include "src/downloads/download_slot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "src/downloads/private_folder.h"
#include "support/file_descriptor.h"
#include "support/folders.h"
#include "support/os_error.h"
#include "support/text.h"

namespace yarvo::downloads {

std::string system_temp_folder() {
  const char* value = std::getenv("TMPDIR");
  return value ? std::string(value) : std::string("/tmp");
}

Result<std::string> begin_slot_download(Guarded<DownloadSlot>& slot, std::string_view folder_name,
                                        std::string_view filename, std::optional<std::uint64_t> total) {
  const std::string name = YARVO_TRY(check_installer_name(filename));

  const std::string folder_path = join_folder(system_temp_folder(), folder_name);
  PrivateFolder folder = YARVO_TRY(PrivateFolder::make(folder_path));

  {
    FileDescriptor file(
        ::openat(folder.fd(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.valid()) return Err{last_os_error_text()};
    // A file left in the folder from before it was private may belong to
    // someone else, who could still rewrite it: refuse it.
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return Err{last_os_error_text()};
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return Err{os_error_text(EPERM)};
  }

  std::string path = join_folder(folder_path, name);
  auto held = slot.lock();
  if (!held) return Err{kStatePoisoned};
  (*held)->path = path;
  (*held)->total = total.value_or(0);
  (*held)->received = 0;
  return lossy_utf8(path);
}

Result<SlotProgress> append_slot_chunk(Guarded<DownloadSlot>& slot, std::string_view base64) {
  const std::string bytes = YARVO_TRY(decode_base64_chunk(base64));

  auto held = slot.lock();
  if (!held) return Err{kStatePoisoned};
  DownloadSlot& download = **held;
  if (!download.path) return Err{kNoDownload};

  const SplitPath where = split_path(*download.path);
  PrivateFolder folder = YARVO_TRY(PrivateFolder::open(where.folder));
  FileDescriptor file(
      ::openat(folder.fd(), where.name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
  if (!file.valid()) return Err{last_os_error_text()};

  // A failed write is cut back off, so that the file keeps matching the count
  // and the page can send the chunk again.
  struct stat before {};
  if (::fstat(file.get(), &before) != 0) return Err{last_os_error_text()};
  if (auto written = write_all(file.get(), bytes); !written) {
    (void)::ftruncate(file.get(), before.st_size);
    return Err{written.error()};
  }
  download.received += bytes.size();
  return SlotProgress{download.received, download.total};
}

std::optional<std::uint64_t> download_file_size(const std::string& path) {
  const SplitPath where = split_path(path);
  auto folder = PrivateFolder::open(where.folder);
  if (!folder) return std::nullopt;
  struct stat info {};
  if (::fstatat(folder->fd(), where.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

void remove_download_file(const std::string& path) {
  const SplitPath where = split_path(path);
  auto folder = PrivateFolder::open(where.folder);
  if (folder) (void)::unlinkat(folder->fd(), where.name.c_str(), 0);
}

}  // namespace yarvo::downloads
