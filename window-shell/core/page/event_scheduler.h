#pragma once

// A page's window events on their way to the engine. Events wait here until
// the engine may take them: each call to the engine carries a few events of
// one stream, a window has few calls in the engine at a time, and the
// streams take turns, so that one that sends little (a keystroke's echo) is
// never held behind another's backlog. Each event's `ran` runs exactly once:
// when the engine has run the call that carried it, when the page no longer
// listens for it, or when the page goes. Main thread only; no engine here.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace yarvo::shell {

// A window event as the page gets it: its name and its payload's JSON text.
struct EventText {
  std::string name;
  std::string payload_json;
};

// Callbacks to run once the scheduler (and whatever owns it) is done with
// the change that freed them: one may queue more events, or close the
// window the scheduler belongs to.
using Completions = std::vector<std::function<void()>>;
void run_all(Completions& completions);

class EventScheduler {
 public:
  // What one call to the engine carries at most: about one full read of a
  // terminal. A page runs a call as one task, so whatever waits for it
  // waits for the whole call; more at once would also only grow the web
  // process's garbage between its collections.
  static constexpr std::size_t kEventsPerCall = 64;
  static constexpr std::size_t kBytesPerCall = 16u << 10;
  // Calls in the engine at a time: one the page runs and one ready behind
  // it, so that the page does not wait a round trip for each. In the engine
  // an event would wait behind everything sent before it; here the streams
  // take turns, so a stream that had nothing queued waits for two calls of
  // another's backlog at most.
  static constexpr std::size_t kCallsInEngine = 2;

  // A call for the engine: `events_json` is a JSON list of [name, payload]
  // pairs, in order; `id` names it when the engine reports it has run.
  struct Call {
    std::uint64_t id;
    std::string events_json;
  };

  EventScheduler() = default;
  EventScheduler(const EventScheduler&) = delete;
  EventScheduler& operator=(const EventScheduler&) = delete;

  void queue(std::uint64_t stream, std::shared_ptr<const EventText> event, std::function<void()> ran);

  // The calls that may go to the engine now, counted as in the engine from
  // here on. `heard` tells whether the page still listens for an event
  // name; one it no longer hears is dropped, its `ran` among `dropped`.
  std::vector<Call> take_calls(const std::function<bool(const std::string&)>& heard, Completions& dropped);

  // The engine has run the call: the completions of its events. A call
  // this scheduler no longer knows (its page has gone) gives none.
  Completions completed(std::uint64_t call);

  // The page goes, or starts afresh: every event queued and every call in
  // the engine counts as run at once, so nothing waits for a page that can
  // no longer run them, and the next page's events go to the engine at once.
  Completions drop_all();
  // Only what is still queued, for a page whose listens were replaced.
  Completions drop_queued();

  std::size_t calls_in_engine() const { return in_engine_.size(); }
  std::size_t queued() const;

 private:
  struct Queued {
    std::shared_ptr<const EventText> event;
    std::function<void()> ran;
  };
  struct Lane {
    std::uint64_t stream;
    std::deque<Queued> events;
  };
  std::list<Lane> lanes_;  // the streams with events queued, in turn order
  std::map<std::uint64_t, Completions> in_engine_;
  std::uint64_t last_call_ = 0;
};

}  // namespace yarvo::shell
