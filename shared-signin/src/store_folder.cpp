#include "shared-signin/src/store_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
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

// One name still to be looked up on the way to the store folder.
struct PathStep {
  std::string name;
  bool from_link;  // came from a link's target rather than from the path given
};

// Puts the names of `path` in front of the steps still to come, in order;
// empty names and "." change nothing and are left out.
void prepend_steps(std::deque<PathStep>& steps, std::string_view path, bool from_link) {
  std::deque<PathStep> names;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    if (!name.empty() && name != ".") names.push_back({std::string(name), from_link});
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
  steps.insert(steps.begin(), names.begin(), names.end());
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
  (void)std::snprintf(name, sizeof name, "yarvo-signin-%08x", home_hash(home));  // 21 characters: fits
  return join_folder(base, name);
}

Result<StoreFolder> StoreFolder::open(const std::filesystem::path& folder, MissingFolder missing) {
  const uid_t user = ::geteuid();
  const std::string& text = folder.native();
  if (text.empty()) return Err{os_error_text(ENOENT)};

  // The path is walked one name at a time, each name opened without
  // following it, so that every link on the way is seen and judged by its
  // own owner before it is followed; the kernel never resolves a link here.
  std::deque<PathStep> steps;
  prepend_steps(steps, text, false);
  FileDescriptor at(::open(text.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!at.valid()) return Err{os_error_text(errno)};
  int links_followed = 0;
  bool named_by_link = false;  // the folder's own name was a link
  while (!steps.empty()) {
    const PathStep step = std::move(steps.front());
    steps.pop_front();
    const bool last = steps.empty();
    FileDescriptor entry(::openat(at.get(), step.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    // Only names of the path itself are made, as mkdir -p does: a link
    // whose target is missing is a failure, not a place to create.
    if (!entry.valid() && errno == ENOENT && missing == MissingFolder::Create && !step.from_link) {
      if (::mkdirat(at.get(), step.name.c_str(), 0777) != 0 && errno != EEXIST)
        return Err{os_error_text(errno)};
      entry.reset(::openat(at.get(), step.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!entry.valid()) return Err{os_error_text(errno)};
    struct stat info {};
    if (::fstat(entry.get(), &info) != 0) return Err{os_error_text(errno)};

    if (S_ISLNK(info.st_mode)) {
      // Root's links are the system's own (/var/run); anyone else's link,
      // even in a sticky shared folder, can be pointed anywhere at any time.
      if (info.st_uid != user && info.st_uid != 0) {
        return Err{last && !named_by_link
                       ? "the sign-in folder is a link owned by another user"
                       : "a link on the way to the sign-in folder is owned by another user"};
      }
      if (++links_followed > kMaxStoreFolderLinks) {
        return Err{"the way to the sign-in folder passes more than " + std::to_string(kMaxStoreFolderLinks) +
                   " links"};
      }
      char target[PATH_MAX];
      // Read through the descriptor: the link judged above is the one read.
      const ssize_t length = ::readlinkat(entry.get(), "", target, sizeof target);
      if (length < 0) return Err{os_error_text(errno)};
      if (length == 0 || static_cast<std::size_t>(length) == sizeof target)
        return Err{os_error_text(length == 0 ? ENOENT : ENAMETOOLONG)};
      if (last) named_by_link = true;
      if (target[0] == '/') {
        at.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!at.valid()) return Err{os_error_text(errno)};
      }
      prepend_steps(steps, std::string_view(target, static_cast<std::size_t>(length)), true);
      continue;
    }
    if (!S_ISDIR(info.st_mode)) {
      if (!last) return Err{os_error_text(ENOTDIR)};
      return Err{named_by_link ? "the sign-in folder's link does not name a directory"
                               : "the sign-in folder is not a real directory"};
    }
    at = std::move(entry);
  }

  // The folder found is opened for use from the descriptor of the walk, so
  // it is the very directory judged here whatever happens to the path.
  FileDescriptor fd(::openat(at.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return Err{os_error_text(errno)};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != user)
    return Err{"the sign-in folder is not a directory owned by this user"};
  if (named_by_link && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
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
