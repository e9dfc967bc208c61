/*
 * Holds the process-wide flags and the real clock, and runs two blocking start-up timers. The
 * timers only read the flags and act through TimerWindows, so neither knows of the other: when
 * nothing reports, both raise the offline wall.
 */
#include "src/core/splash_watchdog.h"

#include <thread>

namespace yarvo::core {

namespace {

class RealTimerClock final : public TimerClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

ShellFlags& shell_flags() {
  static ShellFlags flags;
  return flags;
}

TimerClock& real_timer_clock() {
  static RealTimerClock clock;
  return clock;
}

void splash_watchdog(const ShellFlags& flags, TimerClock& clock, TimerWindows& windows, std::ostream& log) {
  using namespace std::chrono;
  const auto start = clock.now();
  clock.sleep_for(milliseconds(1500));
  // The cast drops fractions of a second, so the wait ends at the first check at or after 8000 ms,
  // the opening 1500 ms included.
  while (!flags.page_ready.load() && duration_cast<seconds>(clock.now() - start) < kFirstPageLimit)
    clock.sleep_for(milliseconds(100));

  const auto elapsed_ms = duration_cast<milliseconds>(clock.now() - start).count();
  const char* reason = flags.page_ready.load() ? "page ready" : "timeout";
  // One write for the whole line: other threads log to the same stream.
  const std::string line =
      "splash: closed after " + std::to_string(elapsed_ms) + " ms (" + std::string(reason) + ")\n";
  log << line << std::flush;

  // The flags are read anew, so a signal that arrives after the log line was formed still keeps
  // the wall away.
  if (!flags.gate_started.load() && !flags.page_ready.load()) {
    windows.raise_offline_wall();
    windows.show_main();
    windows.focus_main();
  }
  windows.close_splash();
}

void gate_fallback_timer(const ShellFlags& flags, TimerClock& clock, TimerWindows& windows) {
  clock.sleep_for(std::chrono::seconds(30));
  // A ready page does not count here; only a report from the wall stops this timer.
  if (flags.gate_started.load()) return;
  windows.raise_offline_wall();
  windows.show_main();
}

}  // namespace yarvo::core
