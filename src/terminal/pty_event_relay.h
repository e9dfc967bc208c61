#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "support/event_sink.h"
#include "support/in_flight.h"
#include "support/json.h"

namespace yarvo::terminal {

// Carries the sessions' output to the pages, each session at most a window
// ahead of them, as a terminal's flow control has it: while more than the
// window of one session's events has been sent and not yet run in the pages,
// that session's reader reads nothing, and the program on the terminal
// blocks on its writes. Other sessions, commands and the main loop go on.
class PtyEventRelay : public std::enable_shared_from_this<PtyEventRelay> {
 public:
  // The sink must outlive every session's reader.
  static std::shared_ptr<PtyEventRelay> create(EventSink& sink, std::size_t window_bytes = kDefaultWindow);

  static constexpr std::size_t kDefaultWindow = 4u << 20;

  // One session's events, in the order its reader sends them.
  class Session {
   public:
    // Returns once the session's window has room.
    void wait_for_room() { in_flight_->wait_for_room(); }
    // Whether a sixteenth of the window is sent and not yet run: the pages
    // are not keeping up. And a wait (of at most `limit`) for one more of
    // the session's events to run.
    bool behind() const { return in_flight_->bytes() >= window_bytes_ / 16; }
    void wait_for_one_run(std::chrono::milliseconds limit) { in_flight_->wait_for_one_run(limit); }
    // `weight` is the event's size in bytes, roughly.
    void send(const std::string& event, const OrderedJson& payload, std::size_t weight);
    // Bytes of its events sent and not yet run (for tests).
    std::size_t in_flight_bytes() const { return in_flight_->bytes(); }

   private:
    friend class PtyEventRelay;
    explicit Session(std::shared_ptr<PtyEventRelay> relay);
    std::shared_ptr<PtyEventRelay> relay_;
    const std::size_t window_bytes_;
    // The session's events keep their order; another session's backlog
    // does not hold them up.
    const std::uint64_t stream_ = EventSink::new_stream();
    std::shared_ptr<InFlight> in_flight_;
  };

  std::unique_ptr<Session> open_session();

 private:
  PtyEventRelay(EventSink& sink, std::size_t window_bytes) : sink_(sink), window_bytes_(window_bytes) {}

  EventSink& sink_;
  const std::size_t window_bytes_;
};

}  // namespace yarvo::terminal
