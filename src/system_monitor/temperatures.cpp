// The temperature sensors under /sys/class/hwmon.

#include "src/system_monitor/readings.h"
#include "support/text.h"

namespace yarvo::sysmon {

namespace {

std::optional<double> millidegrees(const SystemFiles& files, const std::string& path) {
  const auto text = files.first_line(path);
  if (!text) return std::nullopt;
  const auto value = parse_decimal_number(*text);
  if (!value) return std::nullopt;
  return *value / 1000.0;
}

}  // namespace

Json read_temperatures(const SystemFiles& files) {
  Json sensors = Json::array();
  for (const auto& device : files.list("/sys/class/hwmon")) {
    if (!device.starts_with("hwmon")) continue;
    const std::string folder = "/sys/class/hwmon/" + device + "/";
    const std::string device_name = files.first_line(folder + "name").value_or("");
    const auto model = files.first_line(folder + "device/model");
    for (const auto& file : files.list(folder)) {
      if (!file.starts_with("temp") || !file.ends_with("_input")) continue;
      const std::string number = file.substr(4, file.size() - 4 - 6);
      if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string sensor = folder + "temp" + number;
      const std::string sensor_label = files.first_line(sensor + "_label").value_or("");
      std::string label = device_name;
      if (!sensor_label.empty()) label += " " + sensor_label;
      if (model) label += " " + *model;
      // The sensor number is added when the label and the model are both
      // there or both missing.
      if (sensor_label.empty() != model.has_value()) label += " temp" + number;
      Json value = Json::object();
      value["label"] = lossy_utf8(label);
      const auto current = millidegrees(files, sensor + "_input");
      value["c"] = current ? json_number(*current) : Json(nullptr);
      const auto critical = millidegrees(files, sensor + "_crit");
      value["critical"] = critical ? json_number(*critical) : Json(nullptr);
      sensors.push_back(std::move(value));
    }
  }
  return sensors;
}

}  // namespace yarvo::sysmon
