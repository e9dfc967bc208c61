/*
 * Runs the splash watchdog and the gate fallback timer against simulated time, so that waits of 8
 * and 30 seconds finish at once. ScriptedClock advances only when a timer sleeps and sets the
 * shared flags on the way; the timer reads those flags and sends its requests to RecordedWindows,
 * which keeps them in order.
 */
#include "src/core/splash_watchdog.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <vector>

namespace yarvo::core {
namespace {

using namespace std::chrono;

// Time moves only when a timer sleeps; the page's reports land at set times.
class ScriptedClock final : public TimerClock {
 public:
  // The clock keeps a reference to the flags, so they must be the same object the timer is given
  // and must outlive the clock.
  ScriptedClock(ShellFlags& flags, std::optional<milliseconds> ready_at, std::optional<milliseconds> gate_at)
      : flags_(flags), ready_at_(ready_at), gate_at_(gate_at) {}
  steady_clock::time_point now() override { return steady_clock::time_point{} + elapsed_; }
  void sleep_for(milliseconds duration) override {
    // Time jumps by the whole sleep before the flags are set, so a report that falls inside a
    // sleep is first seen at the look after it.
    elapsed_ += duration;
    if (ready_at_ && elapsed_ >= *ready_at_) flags_.page_ready = true;
    if (gate_at_ && elapsed_ >= *gate_at_) flags_.gate_started = true;
  }

 private:
  ShellFlags& flags_;
  std::optional<milliseconds> ready_at_, gate_at_;
  milliseconds elapsed_{0};
};

class RecordedWindows final : public TimerWindows {
 public:
  std::vector<std::string> requests;
  void raise_offline_wall() override { requests.push_back("offline-wall"); }
  void show_main() override { requests.push_back("show"); }
  void focus_main() override { requests.push_back("focus"); }
  void close_splash() override { requests.push_back("close-splash"); }
};

// A page ready at 500 ms still leaves the splash up until 1500 ms, while one ready at 2300 ms
// closes it right then. At the timeout the wall is raised only if the gate has not started. The
// 7950 ms case also fixes the pace: a look every 50 ms would close at 7950, not 8000.
TEST(SplashWatchdog, DecisionTable) {
  const std::vector<std::string> wall = {"offline-wall", "show", "focus", "close-splash"};
  const std::vector<std::string> close_only = {"close-splash"};
  struct Case {
    std::optional<milliseconds> ready_at, gate_at;
    std::string line;
    std::vector<std::string> requests;
  } cases[] = {
      {milliseconds(500), milliseconds(200), "splash: closed after 1500 ms (page ready)\n", close_only},
      {milliseconds(2300), std::nullopt, "splash: closed after 2300 ms (page ready)\n", close_only},
      {std::nullopt, milliseconds(3000), "splash: closed after 8000 ms (timeout)\n", close_only},
      {std::nullopt, std::nullopt, "splash: closed after 8000 ms (timeout)\n", wall},
      // Either side of the limit: the look at 8 s still sees a page that got
      // ready since the last one; a page ready after it is too late.
      {milliseconds(7950), std::nullopt, "splash: closed after 8000 ms (page ready)\n", close_only},
      {milliseconds(8050), std::nullopt, "splash: closed after 8000 ms (timeout)\n", wall},
  };
  for (const auto& c : cases) {
    // Flags are never reset by the clock, so each case needs its own set.
    ShellFlags flags;
    ScriptedClock clock(flags, c.ready_at, c.gate_at);
    RecordedWindows windows;
    std::ostringstream log;
    splash_watchdog(flags, clock, windows, log);
    EXPECT_EQ(log.str(), c.line);
    EXPECT_EQ(windows.requests, c.requests);
  }
}

TEST(GateFallbackTimer, ActsOnlyWithoutAWordFromTheWall) {
  for (bool gate_started : {false, true}) {
    ShellFlags flags;
    ScriptedClock clock(flags, std::nullopt,
                        gate_started ? std::optional(milliseconds(29000)) : std::nullopt);
    RecordedWindows windows;
    gate_fallback_timer(flags, clock, windows);
    const std::vector<std::string> expected =
        gate_started ? std::vector<std::string>{} : std::vector<std::string>{"offline-wall", "show"};
    EXPECT_EQ(windows.requests, expected);
    // The clock starts at zero, so this is the total time slept: the timer waits the full 30
    // seconds even when the gate reported at 29.
    EXPECT_EQ(clock.now().time_since_epoch(), seconds(30));
  }
}

}  // namespace
}  // namespace yarvo::core
