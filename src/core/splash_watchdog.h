#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "src/core/shell_flags.h"

namespace yarvo::core {

// Time as the timers see it; tests drive it by hand.
class TimerClock {
 public:
  virtual ~TimerClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The real monotonic clock and thread sleep.
TimerClock& real_timer_clock();

// The window requests the timers make; each is fire-and-forget.
class TimerWindows {
 public:
  virtual ~TimerWindows() = default;
  // Puts the shell's offline page, with the offline wall, in place of
  // whatever the main window shows or is still waiting for.
  virtual void raise_offline_wall() = 0;
  virtual void show_main() = 0;
  virtual void focus_main() = 0;
  virtual void close_splash() = 0;  // nothing happens when it is gone
};

// How long the first page may take before the shell stops waiting for it;
// a later page of the main window, or a page of a further window, gets no
// longer to commit.
inline constexpr std::chrono::seconds kFirstPageLimit{8};

// Keeps the splash up until the page is ready or 8 s have passed, logs
// "splash: closed after <n> ms (<reason>)", raises the offline wall when
// nobody reported, then closes the splash.
void splash_watchdog(const ShellFlags& flags, TimerClock& clock, TimerWindows& windows, std::ostream& log);

// After 30 s without a word from the wall, raises the offline wall.
void gate_fallback_timer(const ShellFlags& flags, TimerClock& clock, TimerWindows& windows);

}  // namespace yarvo::core
