/*
 * Times callables on the steady clock, reduces samples to a median and prints figures against
 * goals. median_seconds chains the two timing helpers; report only prints and returns its verdict,
 * so the caller must turn a miss into an exit code.
 */
#include "bench/harness/report.h"

#include <algorithm>
#include <cstdio>

namespace yarvo::bench {

bool report(const std::string& name, double figure, const std::string& unit, Goal goal, double target) {
  // A figure equal to the target meets either goal; NaN misses both, as its comparisons are false.
  const bool met = goal == Goal::AtMost ? figure <= target : figure >= target;
  std::printf("%s: %.3g %s (goal %s %g) %s\n", name.c_str(), figure, unit.c_str(),
              goal == Goal::AtMost ? "<=" : ">=", target, met ? "ok" : "MISS");
  // Flushed at once so that the row is not lost from the buffer if the process ends abruptly
  // later.
  std::fflush(stdout);
  return met;
}

double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto middle = samples.size() / 2;
  // An even count averages the two middle samples: 1, 2, 4, 10 gives 3.
  return samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

double median_seconds(int runs, const std::function<void()>& work) {
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) samples.push_back(seconds_of(work));
  return median(samples);
}

}  // namespace yarvo::bench
