#pragma once

// The longest stall of the GLib main loop over a stretch of time, seen by a
// timer on the loop that asks to fire every 5 ms: while the loop is held by
// one piece of work, the timer cannot fire, so the largest gap between two
// firings is the longest hold (the 5 ms period is not taken off). Main
// thread only.

#include <glib.h>

#include <chrono>

namespace yarvo::bench {

class StallMeter {
 public:
  // Starts the timer on the default main context; it runs for the process.
  StallMeter();
  StallMeter(const StallMeter&) = delete;
  StallMeter& operator=(const StallMeter&) = delete;

  // Starts a measure; the call counts as a firing, so a stall that begins
  // at once is seen whole.
  void start();
  // Ends the measure (the call counts as a firing too) and gives the
  // largest gap seen in it, in milliseconds.
  double stop_ms();

 private:
  static gboolean on_tick(gpointer self);
  void note_firing();

  using Clock = std::chrono::steady_clock;
  bool measuring_ = false;
  Clock::time_point last_firing_;
  double longest_ms_ = 0;
};

}  // namespace yarvo::bench
