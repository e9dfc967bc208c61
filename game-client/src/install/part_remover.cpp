/*
 * Deletes queued paths in the order given, on one thread that starts with the first call of
 * remove. The queue, the path in hand and the closing flag share one lock, and one condition
 * variable wakes both the thread and the callers of wait_for.
 */
#include "game-client/src/install/part_remover.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace yarvo::game {

StagedPartRemover::~StagedPartRemover() {
  {
    std::lock_guard guard(lock_);
    closing_ = true;
  }
  changed_.notify_all();
  if (remover_.joinable()) remover_.join();
}

void StagedPartRemover::remove(std::vector<std::filesystem::path> paths) {
  if (!remover_.joinable()) {
    try {
      remover_ = std::thread([this] { remove_queued(); });
    } catch (const std::system_error&) {
      // No thread to spare: remove them here.
      for (const auto& path : paths) ::unlink(path.c_str());
      return;
    }
  }
  {
    std::lock_guard guard(lock_);
    for (auto& path : paths) queued_.push_back(std::move(path));
  }
  changed_.notify_all();
}

void StagedPartRemover::wait_for(const std::filesystem::path& path) {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] {
    return !(removing_ && current_ == path) &&
           std::find(queued_.begin(), queued_.end(), path) == queued_.end();
  });
}

void StagedPartRemover::remove_queued() {
  std::unique_lock guard(lock_);
  while (true) {
    changed_.wait(guard, [this] { return closing_ || !queued_.empty(); });
    // Closing alone does not end the loop: paths still queued are deleted first.
    if (queued_.empty()) return;  // closing, and nothing is left
    current_ = std::move(queued_.front());
    queued_.pop_front();
    removing_ = true;
    // Unlocked during the slow deletion, so that callers can queue more. Reading the current path
    // without the lock is sound because only this thread changes it.
    guard.unlock();
    ::unlink(current_.c_str());
    guard.lock();
    removing_ = false;
    changed_.notify_all();
  }
}

}  // namespace yarvo::game
