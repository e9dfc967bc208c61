/*
 * Counts bytes sent but not yet reported as run, so that a producer can pause while the total is
 * above its limit. send adds to the total without waiting for room and returns a callback; running
 * that subtracts the same bytes and wakes the waiters.
 */
#include "support/in_flight.h"

#include <algorithm>
#include <atomic>

namespace yarvo {

std::shared_ptr<InFlight> InFlight::create(std::size_t limit_bytes) {
  return std::shared_ptr<InFlight>(new InFlight(limit_bytes));
}

void InFlight::wait_for_room() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return bytes_ <= limit_; });
}

bool InFlight::wait_for_room(std::chrono::milliseconds limit, const std::function<bool()>& give_up,
                             std::chrono::milliseconds poll) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto room = [&] { return bytes_ <= limit_; };
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (room()) return true;
    }
    // Asked without the lock: it may look at anything of the caller's.
    if (give_up && give_up()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // The predicate is tested before sleeping, so a release since the check above is not missed;
    // poll caps the sleep so that give_up is asked again.
    std::unique_lock lock(mutex_);
    if (changed_.wait_until(lock, std::min(deadline, now + poll), room)) return true;
  }
}

std::function<void()> InFlight::send(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    bytes_ += bytes;
  }
  // Copies of the callback share this flag, so a second run subtracts nothing.
  auto once = std::make_shared<std::atomic<bool>>(false);
  return [self = shared_from_this(), bytes, once] {
    if (!once->exchange(true)) self->release(bytes);
  };
}

void InFlight::wait_for_one_run(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  const std::uint64_t seen = runs_;
  changed_.wait_for(lock, limit, [&] { return runs_ != seen; });
}

std::size_t InFlight::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

void InFlight::release(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    bytes_ -= bytes;
    ++runs_;
  }
  changed_.notify_all();
}

}  // namespace yarvo
