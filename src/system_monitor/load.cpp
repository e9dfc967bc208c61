// The load averages from /proc/loadavg.

#include "src/system_monitor/readings.h"
#include "support/lines.h"

namespace yarvo::sysmon {

Json read_load(const SystemFiles& files) {
  // The result has three entries even when the file is missing or short; a field that does not
  // parse becomes 0.
  Json load = Json::array({0.0, 0.0, 0.0});
  const auto line = files.first_line("/proc/loadavg");
  if (!line) return load;
  const auto fields = split_spaces(*line);
  for (std::size_t i = 0; i < 3 && i < fields.size(); ++i)
    load[i] = json_number(parse_decimal_number(fields[i]).value_or(0));
  return load;
}

}  // namespace yarvo::sysmon
