#include "shared-signin/src/store_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "support/file_descriptor.h"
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
  const uid_t user = ::geteuid();
  // A link is judged by its own owner (its permission bits mean nothing)
  // and then by the folder it names, opened once and checked by its
  // descriptor, so a link swapped after this look still leads only to a
  // folder that passes. Anything else must be the real folder itself.
  struct stat link {};
  const bool through_link = ::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if (through_link && link.st_uid != user) return Err{"the sign-in folder is a link owned by another user"};
  FileDescriptor fd(
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (through_link ? 0 : O_NOFOLLOW)));
  if (!fd.valid()) {
    int error = errno;
    if (through_link && error == ENOTDIR) return Err{"the sign-in folder's link does not name a directory"};
    if (error == ELOOP || error == ENOTDIR) return Err{"the sign-in folder is not a real directory"};
    return Err{os_error_text(error)};
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != user)
    return Err{"the sign-in folder is not a directory owned by this user"};
  if (through_link && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return Err{"the folder the sign-in link names is writable by others"};
  return StoreFolder(fd.release());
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
