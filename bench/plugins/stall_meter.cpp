#include "bench/plugins/stall_meter.h"

#include <algorithm>

namespace yarvo::bench {

constexpr guint kPeriodMs = 5;

StallMeter::StallMeter() { g_timeout_add(kPeriodMs, on_tick, this); }

gboolean StallMeter::on_tick(gpointer self) {
  static_cast<StallMeter*>(self)->note_firing();
  return G_SOURCE_CONTINUE;
}

void StallMeter::note_firing() {
  if (!measuring_) return;
  const Clock::time_point now = Clock::now();
  longest_ms_ = std::max(longest_ms_, std::chrono::duration<double, std::milli>(now - last_firing_).count());
  last_firing_ = now;
}

void StallMeter::start() {
  measuring_ = true;
  longest_ms_ = 0;
  last_firing_ = Clock::now();
}

double StallMeter::stop_ms() {
  note_firing();
  measuring_ = false;
  return longest_ms_;
}

}  // namespace yarvo::bench
