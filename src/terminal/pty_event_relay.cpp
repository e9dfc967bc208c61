#include "src/terminal/pty_event_relay.h"

namespace yarvo::terminal {

namespace {
// What an event costs beyond its text, roughly: names, the id and the
// engine's bookkeeping on both sides.
constexpr std::size_t kEventOverhead = 256;
}  // namespace

std::shared_ptr<PtyEventRelay> PtyEventRelay::create(EventSink& sink, std::size_t window_bytes) {
  return std::shared_ptr<PtyEventRelay>(new PtyEventRelay(sink, window_bytes));
}

std::unique_ptr<PtyEventRelay::Session> PtyEventRelay::open_session() {
  return std::unique_ptr<Session>(new Session(shared_from_this()));
}

PtyEventRelay::Session::Session(std::shared_ptr<PtyEventRelay> relay)
    : relay_(std::move(relay)),
      window_bytes_(relay_->window_bytes_),
      in_flight_(InFlight::create(window_bytes_)) {}

void PtyEventRelay::Session::send(const std::string& event, const OrderedJson& payload, std::size_t weight) {
  relay_->sink_.emit_all_in_stream(stream_, event, payload, in_flight_->send(weight + kEventOverhead));
}

}  // namespace yarvo::terminal
