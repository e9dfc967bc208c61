/*
 * Turns text files under /proc, /sys and /etc, plus a few system calls, into readings on
 * processors, memory, disks, network, temperatures, load and the operating system. Processor usage
 * and network rates compare counters with those of the call before, so Processors and the
 * NetworkTable must be kept between refreshes. Disks are found by list_disks, after which
 * refresh_disk_space renews only their free space. The other readers start from scratch at each
 * call. Unreadable sources show up as zeros, null or missing values, not as errors.
 */
#include "src/system_monitor/readings.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <system_error>

#include "support/text.h"

namespace yarvo::sysmon {

namespace {

// The fields are views into the line and last only as long as the text behind it. A run of spaces
// or tabs counts as one gap, so no field is empty.
std::vector<std::string_view> split_spaces(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty()) break;
    const auto end = std::min(line.find_first_of(" \t"), line.size());
    fields.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  return fields;
}

// Cuts at the first colon, so later ones stay in the value. A line without a colon gives an empty
// view, just as an empty value does.
std::string_view value_after_colon(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return trim_ascii(line.substr(colon + 1));
}

std::string_view key_before_colon(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return trim_ascii(line.substr(0, colon));
}

}  // namespace

void Processors::refresh(const SystemFiles& files) {
  std::vector<Ticks> current;
  Ticks overall;
  if (const auto stat = files.read("/proc/stat")) {
    for (const auto line : split_lines(*stat)) {
      if (!line.starts_with("cpu")) continue;
      const auto fields = split_spaces(line);
      Ticks ticks;
      // Field 0 is the row's name. Fields 1 to 8 run from user to steal; the guest times after
      // them are already part of user and nice and would count twice.
      for (std::size_t i = 1; i < fields.size() && i <= 8; ++i) {
        const auto value = leading_decimal(fields[i]);
        ticks.total += value;
        // idle (4) and iowait (5) are the not-busy time.
        if (i != 4 && i != 5) ticks.busy += value;
      }
      // The bare "cpu" row sums up all processors; rows such as "cpu0" stand for single ones.
      if (fields[0] == "cpu")
        overall = ticks;
      else
        current.push_back(ticks);
    }
  }
  const auto usage_of = [](const Ticks& now, const Ticks& before) {
    // Keeps the division below from meeting zero or a wrapped difference. With total going from
    // 1000 to 1200 and busy from 300 to 350, usage is 50 / 200 = 25 percent.
    if (now.total <= before.total) return 0.0f;
    const double busy = static_cast<double>(now.busy - std::min(now.busy, before.busy));
    return static_cast<float>(
        std::clamp(busy / static_cast<double>(now.total - before.total) * 100.0, 0.0, 100.0));
  };
  // An added processor is compared with default counts, so its first usage covers the whole time
  // its counters have run.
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
      if (key == "cpu MHz") frequencies.push_back(parse_decimal_number(value_after_colon(line)).value_or(0));
    }
  }
  for (std::size_t i = 0; i < processors_.size(); ++i) {
    processors_[i].brand = i < brands.size() ? brands[i] : (brands.empty() ? "" : brands.front());
    double mhz = i < frequencies.size() ? frequencies[i] : 0;
    if (mhz <= 0) {
      const auto khz =
          files.first_line("/sys/devices/system/cpu/cpu" + std::to_string(i) + "/cpufreq/scaling_cur_freq");
      if (khz) mhz = static_cast<double>(leading_decimal(*khz)) / 1000.0;
    }
    processors_[i].mhz = mhz > 0 ? static_cast<std::uint64_t>(mhz) : 0;
  }
}

MemoryReading read_memory(const SystemFiles& files) {
  MemoryReading memory;
  const auto text = files.read("/proc/meminfo");
  if (!text) return memory;
  for (const auto line : split_lines(*text)) {
    const auto key = key_before_colon(line);
    // The file counts in units of 1024 bytes: "2048 kB" becomes 2097152.
    const std::uint64_t bytes = leading_decimal(value_after_colon(line)) * 1024;
    if (key == "MemTotal") memory.total = bytes;
    if (key == "MemAvailable") memory.available = bytes;
    if (key == "SwapTotal") memory.swap_total = bytes;
    if (key == "SwapFree") memory.swap_free = bytes;
  }
  return memory;
}

std::string unescape_mount_field(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The mount table writes blanks and backslashes as a backslash with three octal digits, so
    // "My\040Disk" becomes "My Disk". The size test makes sure all three digits are there. Codes
    // other than the four below pass through unchanged.
    if (field[i] == '\\' && i + 4 <= field.size()) {
      const std::string_view code = field.substr(i + 1, 3);
      char replaced = 0;
      if (code == "040") replaced = ' ';
      if (code == "011") replaced = '\t';
      if (code == "012") replaced = '\n';
      if (code == "134") replaced = '\\';
      if (replaced) {
        out += replaced;
        // Passes the three digits; the loop's own step passes the backslash.
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

namespace {

bool left_out_type(std::string_view fs) {
  static const std::set<std::string_view> types = {"nfs",     "nfs4",     "cifs",     "proc",      "sysfs",
                                                   "tmpfs",   "rootfs",   "cgroup",   "cgroup2",   "pstore",
                                                   "iso9660", "devtmpfs", "squashfs", "rpc_pipefs"};
  return types.contains(fs);
}

bool left_out_mount(std::string_view mount) {
  if (mount.starts_with("/sys") || mount.starts_with("/proc")) return true;
  // /run/media/stick stays in the list, while /run/user/1000 is left out.
  return mount.starts_with("/run") && !mount.starts_with("/run/media");
}

std::string canonical_or_empty(const std::string& path) {
  std::error_code error;
  auto resolved = std::filesystem::canonical(path, error);
  return error ? std::string() : resolved.string();
}

// The rotational flag of the device's block device (the parent for a
// partition): "HDD", "SSD", or unknown.
std::string disk_kind(const SystemFiles& files, const std::string& device) {
  std::string name = std::filesystem::path(device).filename().string();
  // The device may be a link, as under /dev/mapper, while /sys/class/block goes by the name of its
  // target, such as dm-0.
  if (const auto resolved = canonical_or_empty(files.path(device)); !resolved.empty())
    name = std::filesystem::path(resolved).filename().string();
  const std::string block = canonical_or_empty(files.path("/sys/class/block/" + name));
  std::optional<std::string> flag;
  if (!block.empty()) {
    std::string text;
    // A partition has no queue folder of its own: sda1 resolves to a folder inside that of sda, so
    // the second path finds the flag one level up.
    if (read_whole_file((block + "/queue/rotational").c_str(), text) ||
        read_whole_file((block + "/../queue/rotational").c_str(), text))
      flag = std::string(trim_ascii(text));
  }
  if (flag == "1") return "HDD";
  if (flag == "0") return "SSD";
  return "Unknown(-1)";
}

// Resolves the links to device paths, which list_disks compares with the resolved device of a
// mount. Partitions have links of their own here, so a mounted /dev/sdb1 is matched as well as a
// whole /dev/sdb.
std::set<std::string> usb_devices(const SystemFiles& files) {
  std::set<std::string> devices;
  for (const auto& name : files.list("/dev/disk/by-id"))
    if (name.starts_with("usb-"))
      if (auto target = canonical_or_empty(files.path("/dev/disk/by-id/" + name)); !target.empty())
        devices.insert(std::move(target));
  return devices;
}

struct Space {
  std::uint64_t total = 0, available = 0;
};

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  // Dividing the limit finds an overflow without causing one, and the zero test keeps that
  // division valid.
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
    return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

Space space_of(const std::string& real_mount) {
  struct statvfs info {};
  if (::statvfs(real_mount.c_str(), &info) != 0) return {};
  // Both counts are in units of f_frsize. f_bavail covers the blocks open to ordinary users, so
  // space reserved for root is not reported as available.
  return {saturating_product(info.f_blocks, info.f_frsize), saturating_product(info.f_bavail, info.f_frsize)};
}

}  // namespace

std::vector<Disk> list_disks(const SystemFiles& files) {
  std::vector<Disk> disks;
  const auto mounts = files.read("/proc/mounts");
  if (!mounts) return disks;
  const auto usb = usb_devices(files);
  for (const auto line : split_lines(*mounts)) {
    const auto fields = split_spaces(line);
    if (fields.size() < 3) continue;
    Disk disk;
    disk.name = unescape_mount_field(fields[0]);
    disk.mount = unescape_mount_field(fields[1]);
    disk.fs = unescape_mount_field(fields[2]);
    // Tested before the steps below, so statvfs is not called on nfs or cifs mounts, where it can
    // wait for a server.
    if (left_out_type(disk.fs) || left_out_mount(disk.mount) || disk.name.starts_with("sunrpc")) continue;
    disk.kind = disk_kind(files, disk.name);
    const auto device = canonical_or_empty(files.path(disk.name));
    disk.removable = !device.empty() && usb.contains(device);
    const auto space = space_of(files.path(disk.mount));
    disk.total = space.total;
    disk.free = space.available;
    disks.push_back(std::move(disk));
  }
  return disks;
}

// Kind and total stay as list_disks found them, and mounts added since do not appear. A mount that
// can no longer be queried drops to 0 free.
void refresh_disk_space(const SystemFiles& files, std::vector<Disk>& disks) {
  for (auto& disk : disks) disk.free = space_of(files.path(disk.mount)).available;
}

Json disk_value(const Disk& disk) {
  Json value = Json::object();
  value["name"] = lossy_utf8(disk.name);
  value["mount"] = lossy_utf8(disk.mount);
  value["fs"] = lossy_utf8(disk.fs);
  value["kind"] = disk.kind;
  value["total"] = disk.total;
  value["free"] = disk.free;
  value["removable"] = disk.removable;
  return value;
}

NetworkTable list_networks(const SystemFiles& files) {
  NetworkTable table;
  for (const auto& name : files.list("/sys/class/net")) table.emplace(name, NetworkCounters{});
  // After this first reading the previous counters still hold their starting values, so rates
  // describe an interval only once refresh_networks has run again.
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
    // The earlier readings must be saved before the new ones replace them. An interface that has
    // gone reads as 0, which rate_per_second turns into a rate of 0.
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
  // A counter that went back, as after a reset, counts as no traffic. Going from 3000 to 5000 in 2
  // seconds gives 1000.
  const std::uint64_t delta = current < previous ? 0 : current - previous;
  const double rate = static_cast<double>(delta) / seconds;
  // Written as a negation so that NaN, from 0 / 0 when neither time nor bytes moved, also gives 0.
  // Bytes over zero seconds give infinity, which the next test catches.
  if (!(rate > 0)) return 0;
  // The limit is 2 to the power of 64; converting a double that large to 64 bits would be
  // undefined.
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
  const bool tunnel_like = name.starts_with("wg") || name.starts_with("tun") || name.starts_with("ppp") ||
                           name.starts_with("wwan");
  // docker0 has no device folder and counts as virtual; wg0 has none either, but its prefix
  // exempts it.
  value["virtual"] = !has_device && !tunnel_like;
  return value;
}

namespace {

// 45000 becomes 45.0. A file that is missing or does not parse gives no value, which
// read_temperatures reports as null.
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
      // Takes off the 4 characters of "temp" and the 6 of "_input", so "temp12_input" gives "12".
      // The test above leaves only names of 10 characters or more, so the length cannot wrap.
      const std::string number = file.substr(4, file.size() - 4 - 6);
      if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string sensor = folder + "temp" + number;
      const std::string sensor_label = files.first_line(sensor + "_label").value_or("");
      // "coretemp" with the label "Core 0" and no model becomes "coretemp Core 0"; with neither
      // label nor model, sensor 1 becomes "coretemp temp1".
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

Json read_load(const SystemFiles& files) {
  Json load = Json::array({0.0, 0.0, 0.0});
  const auto line = files.first_line("/proc/loadavg");
  if (!line) return load;
  const auto fields = split_spaces(*line);
  // The answer keeps its three numbers even when the line has fewer fields; a field that does not
  // parse counts as 0.
  for (std::size_t i = 0; i < 3 && i < fields.size(); ++i)
    load[i] = json_number(parse_decimal_number(fields[i]).value_or(0));
  return load;
}

std::optional<std::uint64_t> count_physical_cores(const SystemFiles& files) {
  const auto text = files.read("/proc/cpuinfo");
  if (!text) return std::nullopt;
  // A set drops repeated pairs: 8 processors that share 4 cores in one package leave 4 entries.
  // The count is 0 if no block holds usable ids, and absent only if the file cannot be read.
  std::set<std::pair<std::string, std::string>> cores;
  std::optional<std::string> core, package, processor;
  const auto close_block = [&] {
    if (core && package)
      cores.emplace(*core, *package);
    else if (processor)
      cores.emplace("processor", *processor);
    // Cleared so that a block lacking an id does not inherit it from the block before.
    core.reset();
    package.reset();
    processor.reset();
  };
  for (const auto line : split_lines(*text)) {
    if (trim_ascii(line).empty()) {
      close_block();
      continue;
    }
    const auto key = key_before_colon(line);
    if (key == "core id") core = std::string(value_after_colon(line));
    if (key == "physical id") package = std::string(value_after_colon(line));
    if (key == "processor") processor = std::string(value_after_colon(line));
  }
  close_block();
  return cores.size();
}

namespace {

std::optional<std::string> release_value(const SystemFiles& files, const char* file, std::string_view key) {
  const auto text = files.read(file);
  if (!text) return std::nullopt;
  for (const auto line : split_lines(*text)) {
    // Matching at the line start keeps "NAME=" from picking up "PRETTY_NAME=". The first hit wins,
    // and a key with an empty value returns empty text, so read_os does not go on to the
    // lsb-release file.
    if (!line.starts_with(key)) continue;
    std::string value;
    for (const char c : line.substr(key.size()))
      if (c != '"') value += c;
    return value;
  }
  return std::nullopt;
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

std::string latin1(const char* bytes) {
  std::string out;
  // Each byte becomes the code point of the same value, so the result is valid UTF-8 whatever the
  // bytes are: 0xE9 turns into the two bytes of U+00E9.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes); *p; ++p)
    append_utf8(out, static_cast<char32_t>(*p));
  return out;
}

}  // namespace

Json read_os(const SystemFiles& files) {
  auto name = release_value(files, "/etc/os-release", "NAME=");
  if (!name) name = release_value(files, "/etc/lsb-release", "DISTRIB_ID=");
  auto version = release_value(files, "/etc/os-release", "VERSION_ID=");
  if (!version) version = release_value(files, "/etc/lsb-release", "DISTRIB_RELEASE=");
  Json os = Json::object();
  os["name"] = optional_text(name);
  os["version"] = optional_text(version);
  // "22.04" and "Ubuntu" give "Linux 22.04 Ubuntu"; a missing part is left empty here, although
  // its own field is null.
  os["long"] = "Linux " + version.value_or("") + " " + name.value_or("");
  struct utsname uts {};
  const bool have_uname = ::uname(&uts) == 0;
  os["kernel"] = have_uname ? Json(latin1(uts.release)) : Json(nullptr);
  os["arch"] = have_uname && is_valid_utf8(uts.machine) ? Json(std::string(uts.machine)) : Json(nullptr);
  const long host_max = ::sysconf(_SC_HOST_NAME_MAX);
  // One byte more than the longest name, to hold the terminating zero. The text is cut at the
  // first zero afterwards, since the string would otherwise keep its full buffer length.
  std::string host(static_cast<std::size_t>(host_max > 0 ? host_max : HOST_NAME_MAX) + 1, '\0');
  if (::gethostname(host.data(), host.size()) == 0) {
    host.resize(host.find('\0') == std::string::npos ? host.size() : host.find('\0'));
    os["host"] = is_valid_utf8(host) ? Json(host) : Json(nullptr);
  } else {
    os["host"] = nullptr;
  }
  std::uint64_t uptime = 0;
  if (const auto line = files.first_line("/proc/uptime")) uptime = leading_decimal(*line);
  std::uint64_t boot = 0;
  // The btime row gives the moment of boot in seconds since 1970; without it boot stays 0.
  if (const auto stat = files.read("/proc/stat"))
    for (const auto line : split_lines(*stat))
      if (line.starts_with("btime ")) boot = leading_decimal(line.substr(6));
  os["uptime"] = uptime;
  os["boot"] = boot;
  return os;
}

}  // namespace yarvo::sysmon
