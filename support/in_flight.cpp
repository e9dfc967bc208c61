#include "support/in_flight.h"

#include <atomic>

namespace yarvo {

std::shared_ptr<InFlight> InFlight::create(std::size_t limit_bytes) {
  return std::shared_ptr<InFlight>(new InFlight(limit_bytes));
}

void InFlight::wait_for_room() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return bytes_ <= limit_; });
}

std::function<void()> InFlight::send(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    bytes_ += bytes;
  }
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
