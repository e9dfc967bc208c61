#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/system_monitor/system_files.h"
#include "support/json.h"

namespace yarvo::sysmon {

// Processor usage from two readings of /proc/stat, with frequencies and the
// brand text from /proc/cpuinfo (or cpufreq when cpuinfo has no "cpu MHz").
struct ProcessorReading {
  float usage = 0;  // percent
  std::uint64_t mhz = 0;
  std::string brand;
};

class Processors {
 public:
  void refresh(const SystemFiles& files);
  const std::vector<ProcessorReading>& list() const { return processors_; }
  float overall_usage() const { return overall_usage_; }
  // The kernel gives no machine-wide frequency; 0 lets the snapshot take
  // the mean of the processors.
  std::uint64_t overall_mhz() const { return 0; }

 private:
  std::vector<ProcessorReading> processors_;
  std::vector<CpuTicks> previous_;
  CpuTicks previous_overall_;
  float overall_usage_ = 0;
};

struct MemoryReading {
  std::uint64_t total = 0, available = 0, swap_total = 0, swap_free = 0;
};
MemoryReading read_memory(const SystemFiles& files);

struct Disk {
  std::string name, mount, fs;
  std::string kind;  // "HDD", "SSD" or "Unknown(-1)"
  std::uint64_t total = 0, free = 0;
  bool removable = false;
};

// "\040", "\011", "\012" and "\134" of /proc/mounts turned back.
std::string unescape_mount_field(std::string_view field);

// The disks of /proc/mounts without pseudo and network file systems.
std::vector<Disk> list_disks(const SystemFiles& files);
void refresh_disk_space(const SystemFiles& files, std::vector<Disk>& disks);
Json disk_value(const Disk& disk);

struct NetworkCounters {
  std::uint64_t rx = 0, tx = 0, previous_rx = 0, previous_tx = 0;
  std::uint64_t rx_packets = 0, tx_packets = 0, rx_errors = 0, tx_errors = 0;
};
using NetworkTable = std::map<std::string, NetworkCounters>;

NetworkTable list_networks(const SystemFiles& files);
void refresh_networks(const SystemFiles& files, NetworkTable& table);
// Bytes per second as an unsigned integer: negative or NaN give 0, values
// beyond the 64-bit range the maximum.
std::uint64_t rate_per_second(std::uint64_t current, std::uint64_t previous, double seconds);
Json network_record_value(const SystemFiles& files, const std::string& name, const NetworkCounters& counters,
                          double seconds);

Json read_temperatures(const SystemFiles& files);
Json read_load(const SystemFiles& files);
// Distinct (core id, physical id) pairs of /proc/cpuinfo; nothing when it
// cannot be read.
std::optional<std::uint64_t> count_physical_cores(const SystemFiles& files);
Json read_os(const SystemFiles& files);

}  // namespace yarvo::sysmon
