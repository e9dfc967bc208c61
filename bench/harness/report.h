#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace yarvo::bench {

enum class Goal { AtMost, AtLeast };

// Prints "<name>: <figure> <unit> (goal <op> <value>) ok|MISS" and returns
// whether the goal was met.
bool report(const std::string& name, double figure, const std::string& unit, Goal goal, double target);

// Wall time of one call, in seconds.
double seconds_of(const std::function<void()>& work);

// Median of the wall times of `runs` calls, in seconds.
double median_seconds(int runs, const std::function<void()>& work);

// Median of a sample set.
double median(std::vector<double> samples);

}  // namespace yarvo::bench
