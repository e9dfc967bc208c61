#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace yarvo::signin {

// Reads one environment variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvLookup process_environment();

// The folder of device.lock and signed-out-at, the same for every
// application of one user: YARVO_SIGNIN_DIR, else
// <XDG_RUNTIME_DIR or TMPDIR or /tmp>/yarvo-signin-<hash of HOME>.
std::filesystem::path signin_store_dir(const EnvLookup& env = process_environment());

// Low 32 bits of the 64-bit FNV-1a hash; other applications compute the
// same folder name from it.
std::uint32_t home_hash(std::string_view home);

// An open descriptor (O_DIRECTORY, O_CLOEXEC) of the store folder, which
// must be a directory owned by this user (the effective user id): the
// fallback folder lives in a shared temporary folder under a guessable
// name, so one made by someone else must not be used. A symlink is taken
// only when it is the user's own and names a directory of the user's that
// neither group nor others may write; the error says why a folder was
// refused. Closes on destruction.
class StoreFolder {
 public:
  static Result<StoreFolder> open(const std::filesystem::path& folder);
  StoreFolder(StoreFolder&& other) noexcept;
  StoreFolder& operator=(StoreFolder&& other) noexcept;
  StoreFolder(const StoreFolder&) = delete;
  StoreFolder& operator=(const StoreFolder&) = delete;
  ~StoreFolder();

  int fd() const { return fd_; }

 private:
  explicit StoreFolder(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// mkdir -p with bits 0777 before the umask; the error is the OS error text.
Result<Unit> create_folder_with_parents(const std::filesystem::path& folder);

}  // namespace yarvo::signin
