#include "src/terminal/pty_event_relay.h"

namespace yarvo::terminal {

namespace {
// What an event costs beyond its text: names, the id and the queue.
constexpr std::size_t kEventOverhead = 64;
}  // namespace

std::shared_ptr<PtyEventRelay> PtyEventRelay::create(EventSink& sink, PostToWindowThread post,
                                                     std::size_t budget_bytes) {
  return std::shared_ptr<PtyEventRelay>(new PtyEventRelay(sink, std::move(post), budget_bytes));
}

PtyEventRelay::PtyEventRelay(EventSink& sink, PostToWindowThread post, std::size_t budget_bytes)
    : sink_(sink), post_(std::move(post)), budget_bytes_(budget_bytes) {}

void PtyEventRelay::push(std::string event, OrderedJson payload, std::size_t weight) {
  weight += kEventOverhead;
  bool post_delivery = false;
  {
    std::unique_lock lock(mutex_);
    // One event larger than the whole budget still goes, alone.
    room_.wait(lock, [&] { return weight_held_ == 0 || weight_held_ + weight <= budget_bytes_; });
    waiting_.push_back({std::move(event), std::move(payload), weight});
    weight_held_ += weight;
    if (!delivery_posted_) delivery_posted_ = post_delivery = true;
  }
  if (post_delivery) {
    post_([relay = shared_from_this()] { relay->deliver_waiting(); });
  }
}

void PtyEventRelay::deliver_waiting() {
  std::deque<Event> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(waiting_);
    delivery_posted_ = false;
  }
  std::size_t delivered = 0;
  for (auto& event : batch) {
    sink_.emit_all(event.name, event.payload);
    delivered += event.weight;
  }
  {
    std::lock_guard lock(mutex_);
    weight_held_ -= delivered;
  }
  room_.notify_all();
}

std::size_t PtyEventRelay::waiting_bytes() {
  std::lock_guard lock(mutex_);
  return weight_held_;
}

}  // namespace yarvo::terminal
