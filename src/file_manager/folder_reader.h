#pragma once

#include <dirent.h>

#include <string>

namespace yarvo::file_manager {

// An open folder, read entry by entry; "." and ".." are skipped. Opened
// without blocking and without following the path into a non-folder, so a
// named pipe or device in its place fails at once.
class FolderReader {
 public:
  explicit FolderReader(const std::string& path);
  FolderReader(int parent_fd, const char* name);
  ~FolderReader();
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;

  bool is_open() const { return dir_ != nullptr; }
  int open_error() const { return open_error_; }
  int fd() const;
  // The next entry, or nullptr at the end (or on a read error).
  const dirent* next();

 private:
  void open_fd(int fd);
  DIR* dir_ = nullptr;
  int open_error_ = 0;
};

// True when the entry is a folder by the type the listing reports (asking
// the file system, without following a link, when the listing does not say).
bool entry_is_folder(int folder_fd, const dirent& entry);

}  // namespace yarvo::file_manager
