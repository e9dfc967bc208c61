#pragma once

#include <dirent.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yarvo {

// `folder` and `name` with exactly one "/" between them, however many the
// folder's text ends with: folders named by the environment are often
// written with a trailing slash. "" and "/" both give "/name", as an unset
// HOME gives "/.config/autostart". The file manager joins the paths a page
// sends with join_path instead, which keeps their text as written and keeps
// a relative path relative ("" and "a" give "a").
std::string join_folder(std::string_view folder, std::string_view name);

// An open folder, read entry by entry; "." and ".." are skipped. Opened
// without blocking and without following the path into a non-folder, so a
// named pipe or device in its place fails at once. A read of the listing
// that fails (a damaged block of the folder, a network or user-space file
// system that cannot give one entry) is passed over and the listing goes on
// after it; it ends after a few failures in a row.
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
  // The next entry, or nullptr once the listing has ended.
  const dirent* next();

 private:
  void open_fd(int fd);
  DIR* dir_ = nullptr;
  int open_error_ = 0;
  bool ended_ = false;
};

// True when the entry is a folder by the type the listing reports (asking
// the file system, without following a link, when the listing does not say).
bool entry_is_folder(int folder_fd, const dirent& entry);

// The names of a folder's entries in the order the system lists them, read
// as FolderReader reads them; nothing when the folder cannot be opened.
std::optional<std::vector<std::string>> folder_entry_names(const std::string& folder);

// One read of a listing: an entry's name, or nullptr at the end of the
// listing, with `failed` set when the read failed instead.
using ListingRead = std::function<const char*(bool& failed)>;

// FolderReader's rule over any source of reads: the next name that is not
// "." or "..", or nullptr once the listing has ended.
const char* next_listed_name(const ListingRead& read_one);

}  // namespace yarvo
