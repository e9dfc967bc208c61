// Memory and swap from /proc/meminfo.

#include "src/system_monitor/readings.h"
#include "support/lines.h"

namespace yarvo::sysmon {

MemoryReading read_memory(const SystemFiles& files) {
  MemoryReading memory;
  const auto text = files.read("/proc/meminfo");
  if (!text) return memory;
  for (const auto line : split_lines(*text)) {
    const auto key = key_before_colon(line);
    // The file counts in KiB, so "MemTotal: 2048 kB" gives 2097152 bytes. It is worked out for
    // every line, though just four keys are stored; a missing key leaves its field at the initial
    // value.
    const std::uint64_t bytes = leading_decimal(value_after_colon(line)) * 1024;
    if (key == "MemTotal") memory.total = bytes;
    if (key == "MemAvailable") memory.available = bytes;
    if (key == "SwapTotal") memory.swap_total = bytes;
    if (key == "SwapFree") memory.swap_free = bytes;
  }
  return memory;
}

}  // namespace yarvo::sysmon
