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

// At most this many links are followed on the way to the store folder: a
// user's link to a link of theirs, with a system link such as /var/run on
// the way, needs a few; more than this is refused rather than walked.
inline constexpr int kMaxStoreFolderLinks = 8;

// What StoreFolder::open does when the folder or one of its parents is missing.
enum class MissingFolder {
  Refuse,
  // mkdir -p with bits 0777 before the umask, the names of the path only:
  // the missing target of a link is not made.
  Create,
};

// An open descriptor (O_DIRECTORY, O_CLOEXEC) of the store folder, which
// must be a directory owned by this user (the effective user id): the
// fallback folder lives in a shared temporary folder under a guessable
// name, so one made by someone else must not be used. The path is walked a
// name at a time and every link on the way must be the user's own (or the
// system's, owned by root), at most kMaxStoreFolderLinks of them; when the
// folder's own name is a link, the folder it leads to must be closed to
// group and others. The error says why a folder was refused. Everything in
// the folder is reached through this descriptor, never by the path again,
// so a link changed afterwards cannot move what is done here. Closes on
// destruction.
class StoreFolder {
 public:
  static Result<StoreFolder> open(const std::filesystem::path& folder,
                                  MissingFolder missing = MissingFolder::Refuse);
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

}  // namespace yarvo::signin
