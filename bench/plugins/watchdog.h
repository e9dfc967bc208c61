#pragma once

// Ends the benchmark when one of its steps takes too long. The slow code
// under measure holds the main loop itself, so the watch runs on a thread of
// its own: when the step it was last told of has run past its limit, it
// prints that step's row (its figure: the time so far, as missed) and a line saying
// why, and ends the process with status 1.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace yarvo::bench {

class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit);
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // A new step starts now, `what` for the message. `missed_row`, when
  // given, prints the row the step measures, given the seconds it has run;
  // it is called on the watch's thread.
  void step(std::string what, std::function<void(double seconds)> missed_row = {});

 private:
  void watch();

  using Clock = std::chrono::steady_clock;
  const std::chrono::seconds limit_;
  std::mutex mutex_;
  std::string what_ = "start-up";
  std::function<void(double)> missed_row_;
  Clock::time_point started_ = Clock::now();
};

}  // namespace yarvo::bench
