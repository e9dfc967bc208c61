#include "support/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace yarvo {

namespace {

// A failure that repeats this often with no entry between them is the state
// of the folder, not of one entry.
constexpr int kFailedReadsInARow = 8;

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

}  // namespace

std::string join_folder(std::string_view folder, std::string_view name) {
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  std::string joined(folder);
  joined += '/';
  joined += name;
  return joined;
}

const char* next_listed_name(const ListingRead& read_one) {
  int failed_in_a_row = 0;
  for (;;) {
    bool failed = false;
    const char* name = read_one(failed);
    if (name != nullptr) {
      failed_in_a_row = 0;
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) return name;
    } else if (!failed || ++failed_in_a_row >= kFailedReadsInARow) {
      return nullptr;
    }
  }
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
  if (dir_) ::closedir(dir_);
}

int FolderReader::fd() const { return dir_ ? ::dirfd(dir_) : -1; }

const dirent* FolderReader::next() {
  if (!dir_ || ended_) return nullptr;
  const dirent* entry = nullptr;
  // After a failed read the next one asks the file system again from where
  // it stopped: one that moved past the damage gives the rest, one that did
  // not fails again until the listing ends.
  const char* name = next_listed_name([&](bool& failed) -> const char* {
    errno = 0;
    entry = ::readdir(dir_);
    if (entry == nullptr) {
      failed = errno != 0;
      return nullptr;
    }
    return entry->d_name;
  });
  if (name == nullptr) {
    ended_ = true;
    return nullptr;
  }
  return entry;
}

bool entry_is_folder(int folder_fd, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat status {};
  return ::fstatat(folder_fd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

std::optional<std::vector<std::string>> folder_entry_names(const std::string& folder) {
  FolderReader reader(folder);
  if (!reader.is_open()) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = reader.next()) names.emplace_back(entry->d_name);
  return names;
}

}  // namespace yarvo
