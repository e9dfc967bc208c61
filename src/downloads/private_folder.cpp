#include "src/downloads/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "support/os_error.h"

namespace yarvo::downloads {

Result<PrivateFolder> PrivateFolder::make(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return Err{os_error_text(error.value())};
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Err{last_os_error_text()};
  return open(path);
}

Result<PrivateFolder> PrivateFolder::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Err{last_os_error_text()};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const std::string error = last_os_error_text();
    ::close(fd);
    return Err{error};
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    return Err{os_error_text(EPERM)};
  }
  if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    const std::string error = last_os_error_text();
    ::close(fd);
    return Err{error};
  }
  return PrivateFolder(fd);
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

PrivateFolder::~PrivateFolder() {
  if (fd_ >= 0) ::close(fd_);
}

SplitPath split_path(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(path)};
  return {slash == 0 ? std::string("/") : std::string(path.substr(0, slash)),
          std::string(path.substr(slash + 1))};
}

}  // namespace yarvo::downloads
