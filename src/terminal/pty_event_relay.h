#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "support/event_sink.h"
#include "support/json.h"

namespace yarvo::terminal {

// Carries the reader threads' events to the window thread in the order they
// were pushed. At most `budget_bytes` of events wait at a time: a reader that
// finds the budget spent waits, so a busy window thread slows the shell's
// output (the terminal's own flow control) instead of piling it up.
class PtyEventRelay : public std::enable_shared_from_this<PtyEventRelay> {
 public:
  // Runs a task on the window thread, in the order the tasks were posted.
  using PostToWindowThread = std::function<void(std::function<void()>)>;

  static std::shared_ptr<PtyEventRelay> create(EventSink& sink, PostToWindowThread post,
                                               std::size_t budget_bytes = kDefaultBudget);

  static constexpr std::size_t kDefaultBudget = 8u << 20;

  // From any thread but the window thread. `weight` is the event's size in
  // bytes, roughly.
  void push(std::string event, OrderedJson payload, std::size_t weight);

  // Bytes of events pushed and not yet delivered (for tests).
  std::size_t waiting_bytes();

 private:
  PtyEventRelay(EventSink& sink, PostToWindowThread post, std::size_t budget_bytes);
  void deliver_waiting();

  struct Event {
    std::string name;
    OrderedJson payload;
    std::size_t weight;
  };

  EventSink& sink_;
  PostToWindowThread post_;
  const std::size_t budget_bytes_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::deque<Event> waiting_;
  std::size_t weight_held_ = 0;  // waiting plus being delivered
  bool delivery_posted_ = false;
};

}  // namespace yarvo::terminal
