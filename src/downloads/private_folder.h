#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

namespace yarvo::downloads {

// A folder that only this user can reach. The download folders sit in the
// shared temporary folder and the files in them are run, one of them as
// root, so a link in their place or a folder that someone else made there is
// refused, and every file in them is opened relative to the checked folder
// without following links.
class PrivateFolder {
 public:
  // Creates the folder (0700; missing parents as usual) or opens the existing
  // one; an own folder that others could reach is narrowed to 0700.
  static Result<PrivateFolder> make(const std::string& path);
  // Opens an existing folder with the same checks, creating nothing.
  static Result<PrivateFolder> open(const std::string& path);

  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  PrivateFolder(const PrivateFolder&) = delete;
  ~PrivateFolder();

  int fd() const { return fd_; }

 private:
  explicit PrivateFolder(int fd) : fd_(fd) {}
  int fd_;
};

struct SplitPath {
  std::string folder;
  std::string name;
};

// "a/b/c" -> {"a/b", "c"}; a path without "/" is in ".".
SplitPath split_path(std::string_view path);

}  // namespace yarvo::downloads
