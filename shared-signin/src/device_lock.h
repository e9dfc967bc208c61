#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "shared-signin/src/store_folder.h"
#include "support/result.h"

namespace yarvo::signin {

// The cross-process lock every writer of the shared record holds: the file
// device.lock created exclusively in the store folder. Releasing removes the
// file only while it is still the one this holder created, so a holder that
// was judged stale cannot delete its successor's lock.
class DeviceLock {
 public:
  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&&) = delete;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  // A lock still held is released: every path out of a flow lets go of it.
  ~DeviceLock();

  bool held() const { return held_; }
  const std::filesystem::path& path() const { return path_; }
  // The store folder the lock was taken in: whatever is done under the lock
  // is done in this folder, not in whatever its path names by then.
  const StoreFolder& folder() const { return folder_; }

 private:
  friend std::variant<DeviceLock, struct LockTimedOut, std::string> acquire_device_lock(
      const std::filesystem::path& folder, std::chrono::nanoseconds wait);
  DeviceLock(StoreFolder folder, std::filesystem::path path, dev_t dev, ino_t ino, struct timespec mtime);
  friend void release_device_lock(DeviceLock& lock);

  StoreFolder folder_;
  std::filesystem::path path_;
  dev_t dev_;
  ino_t ino_;
  struct timespec mtime_;
  bool held_ = true;
};

struct LockTimedOut {};
// Held, timed out, or failed with a text (both failures mean "busy").
using LockAttempt = std::variant<DeviceLock, LockTimedOut, std::string>;

// A lock file older than this on the wall clock belongs to a holder that
// died (or overran) and is removed.
inline constexpr std::chrono::seconds kStaleLockAge{20};
inline constexpr std::chrono::milliseconds kLockRetryPause{40};

LockAttempt acquire_device_lock(const std::filesystem::path& folder, std::chrono::nanoseconds wait);
void release_device_lock(DeviceLock& lock);

}  // namespace yarvo::signin
