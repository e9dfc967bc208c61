#include "window-shell/core/page/event_scheduler.h"

#include <algorithm>

#include "support/json.h"

namespace yarvo::shell {

void run_all(Completions& completions) {
  Completions running;
  running.swap(completions);
  for (const auto& done : running) {
    if (done) done();
  }
}

void EventScheduler::queue(std::uint64_t stream, std::shared_ptr<const EventText> event,
                           std::function<void()> ran) {
  auto lane =
      std::find_if(lanes_.begin(), lanes_.end(), [&](const Lane& each) { return each.stream == stream; });
  // A stream with nothing queued has sent less than its share of late: it
  // goes first, so that a keystroke's echo passes a flood at once.
  if (lane == lanes_.end()) lane = lanes_.insert(lanes_.begin(), Lane{stream, {}});
  lane->events.push_back({std::move(event), std::move(ran)});
}

std::vector<EventScheduler::Call> EventScheduler::take_calls(
    const std::function<bool(const std::string&)>& heard, Completions& dropped) {
  std::vector<Call> calls;
  while (in_engine_.size() < kCallsInEngine && !lanes_.empty()) {
    // A call carries events of the stream whose turn it is, and that stream
    // then waits behind the others: a small event never shares its call,
    // and so the task that runs it in the page, with another stream's
    // backlog.
    Lane& lane = lanes_.front();
    Completions rans;
    std::string list;
    list.reserve(kBytesPerCall + kBytesPerCall / 4);
    list += '[';
    std::size_t count = 0;
    while (!lane.events.empty() && count < kEventsPerCall && list.size() < kBytesPerCall) {
      Queued next = std::move(lane.events.front());
      lane.events.pop_front();
      if (!heard(next.event->name)) {
        if (next.ran) dropped.push_back(std::move(next.ran));
        continue;
      }
      if (count++ > 0) list += ',';
      list += '[';
      append_json_string(list, next.event->name);
      list += ',';
      list += next.event->payload_json;
      list += ']';
      if (next.ran) rans.push_back(std::move(next.ran));
    }
    if (lane.events.empty()) {
      lanes_.pop_front();
    } else {
      lanes_.splice(lanes_.end(), lanes_, lanes_.begin());
    }
    if (count == 0) continue;
    list += ']';
    const std::uint64_t id = ++last_call_;
    in_engine_.emplace(id, std::move(rans));
    calls.push_back({id, std::move(list)});
  }
  return calls;
}

Completions EventScheduler::completed(std::uint64_t call) {
  const auto found = in_engine_.find(call);
  if (found == in_engine_.end()) return {};
  Completions rans = std::move(found->second);
  in_engine_.erase(found);
  return rans;
}

Completions EventScheduler::drop_queued() {
  Completions rans;
  for (Lane& lane : lanes_) {
    for (Queued& queued : lane.events) {
      if (queued.ran) rans.push_back(std::move(queued.ran));
    }
  }
  lanes_.clear();
  return rans;
}

Completions EventScheduler::drop_all() {
  Completions rans;
  for (auto& [id, call] : in_engine_) {
    for (auto& ran : call) rans.push_back(std::move(ran));
  }
  in_engine_.clear();
  for (auto& ran : drop_queued()) rans.push_back(std::move(ran));
  return rans;
}

std::size_t EventScheduler::queued() const {
  std::size_t count = 0;
  for (const Lane& lane : lanes_) count += lane.events.size();
  return count;
}

}  // namespace yarvo::shell
