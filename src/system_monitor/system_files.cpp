#include "src/system_monitor/system_files.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>

#include "support/folders.h"
#include "support/lines.h"
#include "support/read_file.h"
#include "support/text.h"

namespace yarvo::sysmon {

std::optional<std::string> SystemFiles::read(std::string_view absolute) const {
  auto text = read_file(path(absolute));
  if (!text) return std::nullopt;
  return std::move(text).value();
}

std::optional<std::string> SystemFiles::first_line(std::string_view absolute) const {
  auto text = read(absolute);
  if (!text) return std::nullopt;
  const auto end = text->find('\n');
  if (end != std::string::npos) text->resize(end);
  return text;
}

std::vector<std::string> SystemFiles::list(std::string_view absolute) const {
  std::vector<std::string> names = folder_entry_names(path(absolute)).value_or(std::vector<std::string>{});
  std::sort(names.begin(), names.end());
  return names;
}

std::uint64_t leading_decimal(std::string_view text) {
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      return std::numeric_limits<std::uint64_t>::max();
    value = value * 10 + digit;
  }
  return value;
}

std::optional<double> parse_decimal_number(std::string_view text) {
  text = trim_ascii(text);
  if (text.empty()) return std::nullopt;
  // Only plain decimal texts: no hexadecimal floats, no "inf"/"nan" words.
  for (const char c : text) {
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    if (!allowed) return std::nullopt;
  }
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_decimal_count(std::string_view text) {
  const auto value = parse_decimal_number(text);
  if (!value || !(*value >= 0.0 && *value < 18446744073709551616.0)) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

KernelStat read_kernel_stat(const SystemFiles& files) {
  KernelStat stat;
  const auto text = files.read("/proc/stat");
  if (!text) return stat;
  for (const auto line : split_lines(*text)) {
    if (line.starts_with("btime ")) stat.boot_time = leading_decimal(line.substr(6));
    if (!line.starts_with("cpu")) continue;
    const auto fields = split_spaces(line);
    CpuTicks ticks;
    for (std::size_t i = 1; i < fields.size() && i <= 8; ++i) {
      const auto value = leading_decimal(fields[i]);
      ticks.total += value;
      // idle (4) and iowait (5) are the not-busy time.
      if (i != 4 && i != 5) ticks.busy += value;
    }
    if (fields[0] == "cpu") {
      stat.overall = ticks;
    } else {
      stat.processors.push_back(ticks);
    }
  }
  return stat;
}

std::optional<double> read_uptime(const SystemFiles& files) {
  const auto line = files.first_line("/proc/uptime");
  if (!line) return std::nullopt;
  const auto end = std::min(line->find(' '), line->size());
  return parse_decimal_count(std::string_view(*line).substr(0, end));
}

}  // namespace yarvo::sysmon
