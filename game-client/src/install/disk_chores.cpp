/*
 * Runs deletions and write-back starts one after another on a single worker thread, which is
 * created by the first chore. Callers append to a queue under the lock; the worker takes from its
 * front and signals after each chore, which is what a waiting caller sleeps on.
 */
#include "game-client/src/install/disk_chores.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace yarvo::game {

DiskChores::~DiskChores() {
  {
    // Set under the lock, so that the worker cannot miss it between testing its condition and
    // falling asleep.
    std::lock_guard guard(lock_);
    closing_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void DiskChores::remove(std::vector<std::filesystem::path> paths) {
  for (auto& path : paths) add(Chore{std::move(path), nullptr, 0, 0});
}

void DiskChores::start_write_back(std::shared_ptr<const FileHandle> file, off_t offset, off_t length) {
  add(Chore{{}, std::move(file), offset, length});
}

void DiskChores::add(Chore chore) {
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread([this] { do_chores(); });
    } catch (const std::system_error&) {
      // No thread to spare: do it here.
      carry_out(chore);
      return;
    }
  }
  {
    std::lock_guard guard(lock_);
    queued_.push_back(std::move(chore));
  }
  changed_.notify_all();
}

void DiskChores::wait_for(const std::filesystem::path& path) {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] {
    // A chore leaves the queue before it is carried out, so the one in hand has to be checked too.
    return !(busy_ && current_.remove == path) &&
           std::none_of(queued_.begin(), queued_.end(),
                        [&](const Chore& chore) { return chore.remove == path; });
  });
}

void DiskChores::carry_out(const Chore& chore) {
  if (!chore.remove.empty()) {
    ::unlink(chore.remove.c_str());
  } else {
    ::sync_file_range(chore.file->get(), chore.offset, chore.length, SYNC_FILE_RANGE_WRITE);
  }
}

void DiskChores::do_chores() {
  std::unique_lock guard(lock_);
  while (true) {
    changed_.wait(guard, [this] { return closing_ || !queued_.empty(); });
    if (queued_.empty()) return;  // closing, and nothing is left
    current_ = std::move(queued_.front());
    queued_.pop_front();
    busy_ = true;
    guard.unlock();
    carry_out(current_);
    guard.lock();
    busy_ = false;
    // Drops the reference to the file, so that an idle worker does not keep its descriptor open.
    current_ = Chore{};
    changed_.notify_all();
  }
}

}  // namespace yarvo::game
