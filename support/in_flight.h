#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace yarvo {

// Bytes of events that a producer has sent to the pages and that the pages
// have not yet run. A producer that must not run ahead of a slow page waits
// for room before it makes more, so that the page's pace becomes its pace
// rather than a queue growing in between (the shell, the engine and the web
// process would each hold their part of it).
class InFlight : public std::enable_shared_from_this<InFlight> {
 public:
  static std::shared_ptr<InFlight> create(std::size_t limit_bytes);

  // Returns once no more than the limit is in flight.
  void wait_for_room();
  // The same, but for at most `limit`, and no longer once `give_up` (asked
  // every `poll`) says so, as a cancel does: a producer that waits for a page
  // must still hear its own control, whatever the page does. True when there
  // is room.
  bool wait_for_room(std::chrono::milliseconds limit, const std::function<bool()>& give_up,
                     std::chrono::milliseconds poll = std::chrono::milliseconds(20));
  // Counts `bytes` as sent. The completion lets them go; hand it to the
  // sink's emit_*_then (calling it more than once lets go only once).
  std::function<void()> send(std::size_t bytes);
  // Waits until one more event has been run, or `limit` has passed.
  void wait_for_one_run(std::chrono::milliseconds limit);
  std::size_t bytes() const;

 private:
  explicit InFlight(std::size_t limit_bytes) : limit_(limit_bytes) {}
  void release(std::size_t bytes);

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t bytes_ = 0;
  std::uint64_t runs_ = 0;
};

}  // namespace yarvo
