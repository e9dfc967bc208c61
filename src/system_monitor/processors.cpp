// The processors: usage from /proc/stat, brand and frequency from
// /proc/cpuinfo (or cpufreq), and the physical core count.

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "src/system_monitor/readings.h"
#include "support/lines.h"
#include "support/text.h"

namespace yarvo::sysmon {

void Processors::refresh(const SystemFiles& files) {
  const KernelStat stat = read_kernel_stat(files);
  const std::vector<CpuTicks>& current = stat.processors;
  const CpuTicks& overall = stat.overall;
  const auto usage_of = [](const CpuTicks& now, const CpuTicks& before) {
    // Counters that stood still or went back give 0, which also avoids dividing by zero. Otherwise
    // 50 busy ticks out of 200 new ones are 25 percent.
    if (now.total <= before.total) return 0.0f;
    const double busy = static_cast<double>(now.busy - std::min(now.busy, before.busy));
    return static_cast<float>(
        std::clamp(busy / static_cast<double>(now.total - before.total) * 100.0, 0.0, 100.0));
  };
  // Both lists are kept at the length of the new reading, because one index serves all three.
  processors_.resize(current.size());
  previous_.resize(current.size());
  for (std::size_t i = 0; i < current.size(); ++i) {
    processors_[i].usage = usage_of(current[i], previous_[i]);
    previous_[i] = current[i];
  }
  overall_usage_ = usage_of(overall, previous_overall_);
  previous_overall_ = overall;

  // Brand and frequency per processor block of cpuinfo, in processor order.
  std::vector<std::string> brands;
  std::vector<double> frequencies;
  if (const auto info = files.read("/proc/cpuinfo")) {
    for (const auto line : split_lines(*info)) {
      const auto key = key_before_colon(line);
      if (key == "model name") brands.emplace_back(value_after_colon(line));
      // A value that does not parse is stored as 0 to keep the later ones in position; the 0 then
      // leads to the cpufreq file below.
      if (key == "cpu MHz") frequencies.push_back(parse_decimal_count(value_after_colon(line)).value_or(0));
    }
  }
  for (std::size_t i = 0; i < processors_.size(); ++i) {
    // Processors beyond the brands found take the first brand, or none if the list is empty.
    processors_[i].brand = i < brands.size() ? brands[i] : (brands.empty() ? "" : brands.front());
    double mhz = i < frequencies.size() ? frequencies[i] : 0;
    if (mhz <= 0) {
      const auto khz =
          files.first_line("/sys/devices/system/cpu/cpu" + std::to_string(i) + "/cpufreq/scaling_cur_freq");
      // The file holds kHz: 2400000 becomes 2400 MHz.
      if (khz) mhz = static_cast<double>(leading_decimal(*khz)) / 1000.0;
    }
    processors_[i].mhz = mhz > 0 ? static_cast<std::uint64_t>(mhz) : 0;
  }
}

std::optional<std::uint64_t> count_physical_cores(const SystemFiles& files) {
  const auto text = files.read("/proc/cpuinfo");
  if (!text) return std::nullopt;
  // Core ids repeat from one package to the next, so a core is known by both ids together. Two
  // hardware threads of one core give the same pair and count once.
  std::set<std::pair<std::string, std::string>> cores;
  // The ids of the processor block being read. (Three loose optionals here
  // draw a false maybe-uninitialized warning from g++ 12 at -O3.)
  struct Block {
    std::optional<std::string> core, package, processor;
  } block;
  const auto close_block = [&] {
    if (block.core && block.package) {
      cores.emplace(*block.core, *block.package);
    } else if (block.processor) {
      // Without both ids each processor counts as a core of its own; the word "processor" keeps
      // such pairs apart from numeric core ids.
      cores.emplace("processor", *block.processor);
    }
    block = {};
  };
  for (const auto line : split_lines(*text)) {
    if (trim_ascii(line).empty()) {
      close_block();
      continue;
    }
    const auto key = key_before_colon(line);
    if (key == "core id") block.core = std::string(value_after_colon(line));
    if (key == "physical id") block.package = std::string(value_after_colon(line));
    if (key == "processor") block.processor = std::string(value_after_colon(line));
  }
  // The last block may have no blank line after it. Closing an empty block adds nothing.
  close_block();
  return cores.size();
}

}  // namespace yarvo::sysmon
