#include "src/file_manager/copy.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "src/file_manager/path_lexics.h"
#include "support/file_descriptor.h"
#include "support/folders.h"
#include "support/os_error.h"
#include "support/text.h"

namespace yarvo::file_manager {

namespace {

using FolderId = std::pair<dev_t, ino_t>;

Result<Unit> copy_file_contents(const std::string& from, const std::string& to) {
  FileDescriptor source(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (source.get() < 0) return Err{last_os_error_text()};
  struct stat status {};
  if (::fstat(source.get(), &status) != 0) return Err{last_os_error_text()};
  if (!S_ISREG(status.st_mode)) return Err{"cannot copy a special file: " + lossy_utf8(from)};

  // O_EXCL: the target is always a new file, never one that is emptied.
  FileDescriptor target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (target.get() < 0) return Err{last_os_error_text()};
  for (;;) {
    const ssize_t copied = ::copy_file_range(source.get(), nullptr, target.get(), nullptr, 1 << 30, 0);
    if (copied > 0) continue;
    if (copied == 0) break;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      return Err{last_os_error_text()};
    }
    // Some file systems refuse copy_file_range between them; sendfile goes on
    // from the current offsets.
    for (;;) {
      const ssize_t sent = ::sendfile(target.get(), source.get(), nullptr, 1 << 30);
      if (sent > 0) continue;
      if (sent == 0) break;
      if (errno == EINTR) continue;
      return Err{last_os_error_text()};
    }
    break;
  }
  if (::fchmod(target.get(), status.st_mode & 07777) != 0) return Err{last_os_error_text()};
  if (::close(target.release()) != 0) return Err{last_os_error_text()};
  return Unit{};
}

Result<Unit> copy_dangling_link(const std::string& from, const std::string& to) {
  std::vector<char> target(PATH_MAX + 1);
  const ssize_t length = ::readlink(from.c_str(), target.data(), target.size() - 1);
  if (length < 0) return Err{last_os_error_text()};
  target[static_cast<std::size_t>(length)] = '\0';
  if (::symlink(target.data(), to.c_str()) != 0) return Err{last_os_error_text()};
  return Unit{};
}

Result<Unit> create_parent_folders(const std::string& path) {
  const auto parent = parent_path(path);
  if (!parent || parent->empty()) return Unit{};
  std::error_code error;
  std::filesystem::create_directories(*parent, error);
  if (error) return Err{os_error_text(error.value())};
  return Unit{};
}

// The folders on the way down from the copy's start, and the folders this
// copy made: meeting either again (through a link) would copy for ever.
struct CopyWalk {
  std::set<FolderId> folders_above;
  std::set<FolderId> folders_made;
};

Result<Unit> copy_into(const std::string& from, const std::string& to, CopyWalk& walk) {
  struct stat status {};
  if (::stat(from.c_str(), &status) != 0) {
    struct stat own {};
    if (::lstat(from.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) return copy_dangling_link(from, to);
    return copy_file_contents(from, to);
  }
  if (!S_ISDIR(status.st_mode)) return copy_file_contents(from, to);

  const FolderId id{status.st_dev, status.st_ino};
  if (walk.folders_above.contains(id) || walk.folders_made.contains(id)) return Err{os_error_text(ELOOP)};
  // Opened before the target is made, so that the target cannot be the folder read.
  FolderReader folder(from);
  if (!folder.is_open()) return Err{os_error_text(folder.open_error())};
  if (::mkdir(to.c_str(), 0777) != 0) return Err{last_os_error_text()};
  if (struct stat made{}; ::stat(to.c_str(), &made) == 0)
    walk.folders_made.insert({made.st_dev, made.st_ino});
  walk.folders_above.insert(id);
  Result<Unit> outcome = Unit{};
  while (const dirent* entry = folder.next()) {
    outcome = copy_into(join_path(from, entry->d_name), join_path(to, entry->d_name), walk);
    if (!outcome) break;
  }
  walk.folders_above.erase(id);
  return outcome;
}

}  // namespace

Result<Unit> copy_recursive(const std::string& from, const std::string& to) {
  struct stat status {};
  if (::stat(from.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    if (auto parents = create_parent_folders(to); !parents) return parents;
  }
  CopyWalk walk;
  return copy_into(from, to, walk);
}

}  // namespace yarvo::file_manager
