#include "shared-signin/src/store_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "support/folders.h"
#include "support/os_error.h"
#include "support/text.h"

namespace yarvo::signin {

namespace {

std::optional<std::string> non_empty(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::uint32_t home_hash(std::string_view home) {
  std::uint32_t h = 0x84222325u;
  for (unsigned char b : home) h = (h ^ b) * 0x1B3u;
  return h;
}

std::filesystem::path signin_store_dir(const EnvLookup& env) {
  if (auto chosen = non_empty(env, "YARVO_SIGNIN_DIR")) return *chosen;
  std::string base = non_empty(env, "XDG_RUNTIME_DIR").value_or(non_empty(env, "TMPDIR").value_or("/tmp"));
  std::string home = env("HOME").value_or("");
  if (!is_valid_utf8(home)) home.clear();
  char name[32];
  std::snprintf(name, sizeof name, "yarvo-signin-%08x", home_hash(home));
  return join_folder(base, name);
}

Result<Unit> create_folder_with_parents(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);  // mkdir(2) with 0777 and the umask
  if (error) return Err{os_error_text(error.value())};
  return Unit{};
}

Result<StoreFolder> StoreFolder::open(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    if (error == ELOOP || error == ENOTDIR) return Err{"the sign-in folder is not a real directory"};
    return Err{os_error_text(error)};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    return Err{"the sign-in folder is not a directory owned by this user"};
  }
  return StoreFolder(fd);
}

StoreFolder::StoreFolder(StoreFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

StoreFolder& StoreFolder::operator=(StoreFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

StoreFolder::~StoreFolder() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace yarvo::signin
