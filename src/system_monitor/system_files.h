#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yarvo::sysmon {

// Where the system's own files are read from. Production reads "/proc",
// "/sys", "/etc" and "/dev" as they are; tests point the prefix at a fixture
// tree laid out the same way, so every reading can be driven by files.
class SystemFiles {
 public:
  SystemFiles() = default;
  explicit SystemFiles(std::string prefix) : prefix_(std::move(prefix)) {}

  // The real location of an absolute system path such as "/proc/stat".
  std::string path(std::string_view absolute) const { return prefix_ + std::string(absolute); }
  const std::string& prefix() const { return prefix_; }

  // Whole file, or nothing when it cannot be opened or read.
  std::optional<std::string> read(std::string_view absolute) const;
  // First line of the file (without its line feed), or nothing.
  std::optional<std::string> first_line(std::string_view absolute) const;
  // Names in a folder (without "." and ".."), sorted byte-wise so readings
  // come out in a stable order; empty when it cannot be listed.
  std::vector<std::string> list(std::string_view absolute) const;

 private:
  std::string prefix_;
};

// The leading decimal digits of a text as a number (0 when none; saturating).
std::uint64_t leading_decimal(std::string_view text);

// A number that a sysfs file or a tool prints: trimmed, then a complete
// decimal floating-point text; nothing otherwise. A text too large for a
// double, such as 1e999, is a reading of infinity, which an answer writes
// as null (json_number).
std::optional<double> parse_decimal_number(std::string_view text);

// The same, for a reading that becomes a 64-bit count once its fraction is
// dropped (seconds, MHz): nothing unless 0 <= value < 2^64, so that the
// conversion is always defined and an infinite or absurd value counts as
// unreadable.
std::optional<double> parse_decimal_count(std::string_view text);

// An unsigned 32-bit decimal number with an optional leading "+"; nothing on
// any other character, a lone sign or overflow.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// The busy and the whole time of one "cpu" line of /proc/stat, in ticks:
// the sum of its first eight counters, of which idle and iowait are not busy.
struct CpuTicks {
  std::uint64_t busy = 0, total = 0;
};

// What the system monitor takes from /proc/stat; empty and 0 when the file
// cannot be read.
struct KernelStat {
  CpuTicks overall;                  // the "cpu" line
  std::vector<CpuTicks> processors;  // every other line that begins "cpu", in order
  std::uint64_t boot_time = 0;       // "btime", seconds since 1970
};
KernelStat read_kernel_stat(const SystemFiles& files);

// Seconds since boot, the first field of /proc/uptime read as a count
// (parse_decimal_count); nothing when it cannot be read.
std::optional<double> read_uptime(const SystemFiles& files);

}  // namespace yarvo::sysmon
