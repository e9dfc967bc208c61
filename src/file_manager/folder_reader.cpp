/*
 * Opens a folder by path, or by name under an open parent, and yields its entries one at a time.
 * Both constructors hand a descriptor, or -1 with errno set, to open_fd, which keeps either a
 * directory stream or the error number.
 */
#include "src/file_manager/folder_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace yarvo::file_manager {

namespace {
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
}

FolderReader::FolderReader(const std::string& path) {
  open_fd(path.empty() ? (errno = ENOENT, -1) : ::open(path.c_str(), kFolderOpenFlags));
}

FolderReader::FolderReader(int parent_fd, const char* name) {
  open_fd(::openat(parent_fd, name, kFolderOpenFlags));
}

void FolderReader::open_fd(int fd) {
  if (fd < 0) {
    open_error_ = errno;
    return;
  }
  dir_ = ::fdopendir(fd);
  if (dir_ == nullptr) {
    open_error_ = errno;
    ::close(fd);
  }
}

FolderReader::~FolderReader() {
  // closedir also closes the descriptor that fdopendir took over, so what fd() returns must not be
  // closed separately.
  if (dir_) ::closedir(dir_);
}

int FolderReader::fd() const { return dir_ ? ::dirfd(dir_) : -1; }

const dirent* FolderReader::next() {
  if (!dir_) return nullptr;
  while (const dirent* entry = ::readdir(dir_)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    return entry;
  }
  return nullptr;
}

bool entry_is_folder(int folder_fd, const dirent& entry) {
  // A link is reported as DT_LNK, so it is no folder even when it points to one.
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat status {};
  return ::fstatat(folder_fd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace yarvo::file_manager
