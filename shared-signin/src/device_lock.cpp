#include "shared-signin/src/device_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "support/os_error.h"

namespace yarvo::signin {

namespace {

constexpr const char* kLockName = "device.lock";

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when the file's modification time is known and the wall clock is
// more than kStaleLockAge past it (a time in the future is never stale).
bool is_stale(int folder_fd) {
  struct stat info {};
  if (::fstatat(folder_fd, kLockName, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  struct timespec now {};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  auto modified = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  auto current = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  return current - modified > kStaleLockAge;
}

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

DeviceLock::DeviceLock(StoreFolder folder, std::filesystem::path path, dev_t dev, ino_t ino,
                       struct timespec mtime)
    : folder_(std::move(folder)), path_(std::move(path)), dev_(dev), ino_(ino), mtime_(mtime) {}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : folder_(std::move(other.folder_)),
      path_(std::move(other.path_)),
      dev_(other.dev_),
      ino_(other.ino_),
      mtime_(other.mtime_),
      held_(std::exchange(other.held_, false)) {}

DeviceLock::~DeviceLock() { release_device_lock(*this); }

LockAttempt acquire_device_lock(const std::filesystem::path& folder, std::chrono::nanoseconds wait) {
  auto opened = StoreFolder::open(folder, MissingFolder::Create);
  if (!opened) return opened.error();
  StoreFolder store = std::move(opened).value();
  (void)::fchmod(store.fd(), 0700);  // best effort: the folder may be shared on purpose

  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    int fd = ::openat(store.fd(), kLockName, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      write_all(fd, std::to_string(::getpid()) + "\n");
      struct stat info {};
      int stat_result = ::fstat(fd, &info);
      ::close(fd);
      if (stat_result != 0) {
        int error = errno;
        (void)::unlinkat(store.fd(), kLockName, 0);
        return os_error_text(error);
      }
      return DeviceLock(std::move(store), folder / kLockName, info.st_dev, info.st_ino, info.st_mtim);
    }
    int error = errno;
    if (error != EEXIST) return os_error_text(error);
    // A stale file is removed and the next try comes at once; one that
    // cannot be removed is waited on like a young one, so the wait stays
    // bounded.
    if (is_stale(store.fd()) && ::unlinkat(store.fd(), kLockName, 0) == 0) continue;
    if (std::chrono::steady_clock::now() - start >= wait) return LockTimedOut{};
    std::this_thread::sleep_for(kLockRetryPause);
  }
}

void release_device_lock(DeviceLock& lock) {
  if (!lock.held_) return;
  lock.held_ = false;
  struct stat info {};
  if (::fstatat(lock.folder_.fd(), kLockName, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (info.st_dev != lock.dev_ || info.st_ino != lock.ino_ || !same_time(info.st_mtim, lock.mtime_)) return;
  (void)::unlinkat(lock.folder_.fd(), kLockName, 0);
}

}  // namespace yarvo::signin
