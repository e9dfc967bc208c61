// The network interfaces and their counters under /sys/class/net.

#include <filesystem>
#include <limits>
#include <system_error>

#include "src/system_monitor/readings.h"

namespace yarvo::sysmon {

// The interface names are fixed here; a later refresh neither adds nor removes any. The first
// refresh moves the initial counters into the previous ones, so a meaningful rate needs a second
// refresh.
NetworkTable list_networks(const SystemFiles& files) {
  NetworkTable table;
  for (const auto& name : files.list("/sys/class/net")) table.emplace(name, NetworkCounters{});
  refresh_networks(files, table);
  return table;
}

void refresh_networks(const SystemFiles& files, NetworkTable& table) {
  for (auto& [name, counters] : table) {
    const std::string folder = "/sys/class/net/" + name + "/statistics/";
    const auto counter = [&](const char* file) {
      const auto text = files.first_line(folder + file);
      return text ? leading_decimal(*text) : 0;
    };
    // The old readings must be saved before the new ones overwrite them, because rates come from
    // the difference.
    counters.previous_rx = counters.rx;
    counters.previous_tx = counters.tx;
    counters.rx = counter("rx_bytes");
    counters.tx = counter("tx_bytes");
    counters.rx_packets = counter("rx_packets");
    counters.tx_packets = counter("tx_packets");
    counters.rx_errors = counter("rx_errors");
    counters.tx_errors = counter("tx_errors");
  }
}

std::uint64_t rate_per_second(std::uint64_t current, std::uint64_t previous, double seconds) {
  // A counter that went backwards, as when an interface is reset or its file is gone and reads as
  // 0, gives no traffic instead of a wrapped, huge difference.
  const std::uint64_t delta = current < previous ? 0 : current - previous;
  const double rate = static_cast<double>(delta) / seconds;
  // Written as a negation so that NaN, from 0 bytes over 0 seconds, also ends here.
  if (!(rate > 0)) return 0;
  // The bound is 2 to the power 64, from which the cast would be undefined; infinity from a zero
  // interval is caught too. An ordinary case: 3000 bytes in 2 seconds give 1500.
  if (rate >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rate);
}

Json network_record_value(const SystemFiles& files, const std::string& name, const NetworkCounters& counters,
                          double seconds) {
  Json value = Json::object();
  value["name"] = name;
  value["rx_per_s"] = rate_per_second(counters.rx, counters.previous_rx, seconds);
  value["tx_per_s"] = rate_per_second(counters.tx, counters.previous_tx, seconds);
  value["rx_total"] = counters.rx;
  value["tx_total"] = counters.tx;
  std::error_code error;
  const bool has_device =
      std::filesystem::exists(files.path("/sys/class/net/" + name + "/device"), error) && !error;
  // Tunnels and modems known by these prefixes count as not virtual even without a device entry:
  // wg0 gives false, while lo gives true.
  const bool tunnel_like = name.starts_with("wg") || name.starts_with("tun") || name.starts_with("ppp") ||
                           name.starts_with("wwan");
  value["virtual"] = !has_device && !tunnel_like;
  return value;
}

}  // namespace yarvo::sysmon
