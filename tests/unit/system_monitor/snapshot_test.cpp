/*
 * Feeds prepared /proc, /sys and /etc files to sysmon_snapshot and compares the JSON it returns,
 * from network and processor figures to disks, sensors and the system name. Each test writes its
 * files before it builds the Guarded<SysmonState>, because that takes the first counter readings
 * and fixes the set of network interfaces. Rates and processor usage come from the difference
 * between two readings, so those tests change the files, and for rates the fake clock, before
 * asking for a snapshot. Many cases cover missing, oversized or malformed values, which must
 * become zero, null or a fallback and not fail the snapshot.
 */
#include <gtest/gtest.h>

#include <limits>

#include "src/system_monitor/system_files.h"
#include "src/system_monitor/system_monitor.h"
#include "tests/unit/system_monitor/fixture.h"

namespace yarvo::sysmon {
namespace {

using namespace std::chrono_literals;
using testing::FakeEnv;

// Calling it again for the same interface replaces both counters, which is how the tests let
// traffic happen.
void set_counters(const testing::FixtureRoot& root, const std::string& name, std::uint64_t rx,
                  std::uint64_t tx) {
  root.write("/sys/class/net/" + name + "/statistics/rx_bytes", std::to_string(rx) + "\n");
  root.write("/sys/class/net/" + name + "/statistics/tx_bytes", std::to_string(tx) + "\n");
}

// Gives null when the snapshot has no interface of that name.
Json network_named(const Json& snapshot, const std::string& name) {
  for (const auto& network : snapshot["networks"])
    if (network["name"] == name) return network;
  return nullptr;
}

TEST(SysmonSnapshot, NetworkRatesFollowTheTimeSincePreviousSnapshot) {
  FakeEnv fake;
  set_counters(fake.root, "eth0", 1000, 500);
  // The device entry is what makes eth0 a real interface, so "virtual" is false below.
  fake.root.mkdir("/sys/class/net/eth0/device");
  // The counters 1000 and 500 become the baseline for the first step.
  Guarded<SysmonState> state(fake.root.files(), fake.clock);
  const auto env = fake.env();

  struct Step {
    const char* what;
    std::chrono::nanoseconds elapsed;
    std::uint64_t rx, tx;
    std::uint64_t rx_per_s, tx_per_s;
  };
  // The steps build on each other, since each rate is taken against the row before. Step one gives
  // (5000 - 1000) / 2 = 2000 and (2500 - 500) / 2 = 1000. With no time passed, the divisor is
  // 0.001 seconds, so 1 byte reads as 1000 and 2 bytes as 2000 per second. Over 3 seconds 10 bytes
  // give 3 and 1 byte gives 0. Reordering the rows changes the expected values.
  const Step steps[] = {
      {"two seconds of traffic", 2s, 5000, 2500, 2000, 1000},
      {"counter reset gives 0, not a wrapped value", 1s, 100, 3500, 0, 1000},
      {"no time at all divides by a millisecond", 0ns, 101, 3502, 1000, 2000},
      {"half a millisecond still divides by one", 500us, 102, 3502, 1000, 0},
      {"fractional rates drop their fraction", 3s, 112, 3503, 3, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // Both the clock and the counters must change before the snapshot, because the call reads them
    // and makes them the next baseline.
    fake.clock.advance(step.elapsed);
    set_counters(fake.root, "eth0", step.rx, step.tx);
    const auto snapshot = sysmon_snapshot(env, state);
    ASSERT_TRUE(snapshot.ok()) << snapshot.error();
    const auto eth0 = network_named(*snapshot, "eth0");
    EXPECT_EQ(eth0["rx_per_s"], step.rx_per_s);
    EXPECT_EQ(eth0["tx_per_s"], step.tx_per_s);
    EXPECT_EQ(eth0["rx_total"], step.rx);
    EXPECT_EQ(eth0["virtual"], false);
  }
}

TEST(SysmonSnapshot, InterfacesAreFixedAtCreation) {
  FakeEnv fake;
  set_counters(fake.root, "eth0", 1000, 1000);
  Guarded<SysmonState> state(fake.root.files(), fake.clock);
  // The set of interfaces does not follow the folder: eth0 stays listed after its files are gone,
  // and the new eth1 does not appear.
  fake.root.remove("/sys/class/net/eth0");
  set_counters(fake.root, "eth1", 5, 5);
  fake.clock.advance(1s);
  const auto snapshot = *sysmon_snapshot(fake.env(), state);
  ASSERT_EQ(snapshot["networks"].size(), 1u);
  const auto eth0 = network_named(snapshot, "eth0");
  // A missing counter reads as 0. The drop from 1000 to 0 is then treated like a reset, so the
  // rates are 0 and do not wrap.
  EXPECT_EQ(eth0["rx_total"], 0);
  EXPECT_EQ(eth0["rx_per_s"], 0);
  EXPECT_EQ(eth0["tx_per_s"], 0);
}

TEST(SysmonSnapshot, VirtualInterfaces) {
  FakeEnv fake;
  // An interface with a device entry is never virtual, whatever its name, as docker1 shows.
  // Without one the name decides: the wg, tun, ppp and wwan rows still count as real, while lo,
  // docker0, veth1a2b and even enp3s0 are virtual.
  const struct {
    const char* name;
    bool device;
    bool is_virtual;
  } cases[] = {
      {"wg0", false, false},    {"tun0", false, false},   {"ppp0", false, false},    {"wwan0", false, false},
      {"lo", false, true},      {"docker0", false, true}, {"veth1a2b", false, true}, {"eth0", true, false},
      {"docker1", true, false}, {"enp3s0", false, true},
  };
  for (const auto& c : cases) {
    set_counters(fake.root, c.name, 0, 0);
    // The device entry is normally a link into the device tree.
    if (c.device) {
      fake.root.mkdir(std::string("/sys/devices/") + c.name);
      // The target carries the fixture's own folder in front because the system resolves an
      // absolute link from the real root, not from the fixture.
      fake.root.link(std::string("/sys/class/net/") + c.name + "/device",
                     fake.root.dir().string() + "/sys/devices/" + c.name);
    }
  }
  fake.root.link("/sys/class/net/broken/device", "/nonexistent/target");
  set_counters(fake.root, "broken", 0, 0);
  Guarded<SysmonState> state(fake.root.files(), fake.clock);
  const auto snapshot = *sysmon_snapshot(fake.env(), state);
  for (const auto& c : cases) EXPECT_EQ(network_named(snapshot, c.name)["virtual"], c.is_virtual) << c.name;
  EXPECT_EQ(network_named(snapshot, "broken")["virtual"], true) << "a dangling device link does not exist";
}

TEST(SysmonSnapshot, DisksLeaveOutPseudoAndNetworkFileSystemsAndUnescapeMountPoints) {
  FakeEnv fake;
  // Four of the twelve lines remain. Types such as proc, tmpfs, nfs4 and squashfs are left out,
  // and so are /sysroot and the mount below /run/user, while /run/media is kept. The sunrpcfs line
  // is dropped in spite of its ext4 type. Blanks and backslashes in a mount point are written as
  // octal escapes: \040 is a space, \011 a tab and \134 a backslash.
  fake.root.write("/proc/mounts",
                  "/dev/sda1 / ext4 rw 0 0\n"
                  "proc /proc proc rw 0 0\n"
                  "tmpfs /tmp tmpfs rw 0 0\n"
                  "server:/x /mnt/nfs nfs4 rw 0 0\n"
                  "/dev/sdb1 /media/My\\040Disk\\011tab\\134back vfat rw 0 0\n"
                  "/dev/sda2 /run/user/1000/doc fuse rw 0 0\n"
                  "/dev/sdc1 /run/media/me/stick exfat rw 0 0\n"
                  "/dev/sda3 /sysroot ext4 rw 0 0\n"
                  "sunrpc /var/lib/nfs/rpc rpc ro 0 0\n"
                  "sunrpcfs /mnt/x ext4 ro 0 0\n"
                  "/dev/loop0 /snap/core squashfs ro 0 0\n"
                  "/dev/nvme0n1p1 /boot/efi vfat rw 0 0\n");
  // The by-id links further down lead to the files of sda1 and sdc1, so these have to exist.
  for (const auto* device : {"sda1", "sdb1", "sdc1", "nvme0n1p1"})
    fake.root.write(std::string("/dev/") + device, "");
  // Block devices: sda rotating, nvme0n1 not; sdb and sdc have no queue.
  fake.root.write("/sys/devices/sda/queue/rotational", "1\n");
  fake.root.mkdir("/sys/devices/sda/sda1");
  // The link leads to the partition's folder inside the disk's folder. The rotational flag belongs
  // to the whole disk, one level up, and is found by way of this link: 1 gives "HDD" and 0 gives
  // "SSD".
  fake.root.link("/sys/class/block/sda1", "../../devices/sda/sda1");
  fake.root.write("/sys/devices/nvme0n1/queue/rotational", "0\n");
  fake.root.mkdir("/sys/devices/nvme0n1/nvme0n1p1");
  fake.root.link("/sys/class/block/nvme0n1p1", "../../devices/nvme0n1/nvme0n1p1");
  // The usb- name leads to sdc1, which is expected to be removable, and the ata- name leads to
  // sda1, which is not.
  fake.root.link("/dev/disk/by-id/usb-Stick_123-part1", "../../sdc1");
  fake.root.link("/dev/disk/by-id/ata-Disk_9-part1", "../../sda1");
  fake.root.mkdir("/run/media/me/stick");

  Guarded<SysmonState> state(fake.root.files(), fake.clock);
  const auto snapshot = *sysmon_snapshot(fake.env(), state);
  std::vector<std::string> mounts;
  for (const auto& disk : snapshot["disks"]) mounts.push_back(disk["mount"]);
  // The disks keep the order of /proc/mounts, and the indexes below rely on that.
  EXPECT_EQ(mounts,
            (std::vector<std::string>{"/", "/media/My Disk\ttab\\back", "/run/media/me/stick", "/boot/efi"}));
  const auto& disks = snapshot["disks"];
  EXPECT_EQ(disks[0]["kind"], "HDD");
  EXPECT_EQ(disks[0]["removable"], false);
  EXPECT_GT(disks[0]["total"].get<std::uint64_t>(), 0u) << "the fixture root itself is mounted at /";
  // sdb1 has no block device entry to read the flag from, so the kind stays unknown, but the disk
  // is still listed.
  EXPECT_EQ(disks[1]["kind"], "Unknown(-1)");
  EXPECT_EQ(disks[2]["removable"], true);
  EXPECT_EQ(disks[3]["kind"], "SSD");
}

TEST(SysmonSnapshot, TemperatureLabels) {
  FakeEnv fake;
  // hwmon0: sensor labels and a model; hwmon1: neither; hwmon2: model only.
  fake.root.write("/sys/class/hwmon/hwmon0/name", "nvme\n");
  fake.root.write("/sys/class/hwmon/hwmon0/device/model", "Fast SSD 1TB\n");
  fake.root.write("/sys/class/hwmon/hwmon0/temp1_input", "41850\n");
  fake.root.write("/sys/class/hwmon/hwmon0/temp1_label", "Composite\n");
  fake.root.write("/sys/class/hwmon/hwmon0/temp1_crit", "84850\n");
  fake.root.write("/sys/class/hwmon/hwmon1/name", "acpitz\n");
  // A reading that is not a number keeps its entry and gives a null temperature.
  fake.root.write("/sys/class/hwmon/hwmon1/temp2_input", "not a number\n");
  fake.root.write("/sys/class/hwmon/hwmon2/name", "drivetemp\n");
  fake.root.write("/sys/class/hwmon/hwmon2/device/model", "Disk\n");
  fake.root.write("/sys/class/hwmon/hwmon2/temp1_input", "30000\n");
  fake.root.write("/sys/class/hwmon/hwmon3/temp1_input", "20000\n");
  fake.root.write("/sys/class/hwmon/hwmon3/temp1_label", "Core 0\n");
  // The maximum is not taken for the critical value, so hwmon3 has "critical": null although this
  // file exists.
  fake.root.write("/sys/class/hwmon/hwmon3/temp1_max", "90000\n");
  Guarded<SysmonState> state(fake.root.files(), fake.clock);
  const auto temps = (*sysmon_snapshot(fake.env(), state))["temps"];
  // Readings are in thousandths of a degree, so 41850 becomes 41.85. A label is put together from
  // the chip name, then the sensor label and the model as far as they exist. The sensor's file
  // name follows when both or neither of these are there. hwmon3 has no name file, so its label
  // begins with the blank that would follow the name.
  EXPECT_EQ(temps, Json::parse(R"([
    {"label": "nvme Composite Fast SSD 1TB temp1", "c": 41.85, "critical": 84.85},
    {"label": "acpitz temp2", "c": null, "critical": null},
    {"label": "drivetemp Disk", "c": 30.0, "critical": null},
    {"label": " Core 0", "c": 20.0, "critical": null}
  ])"));
}

TEST(SysmonSnapshot, ProcessorsMemoryLoadAndSystem) {
  FakeEnv fake;
  fake.root.write("/proc/stat",
                  "cpu  100 0 100 800 0 0 0 0\ncpu0 50 0 50 400 0 0 0 0\ncpu1 50 0 50 400 0 0 0 0\n"
                  "cpu2 0 0 0 0 0 0 0 0\nbtime 1700000000\n");
  // The third block has neither a physical id nor a core id, which lets the test check how such a
  // processor is counted.
  fake.root.write("/proc/cpuinfo",
                  "processor\t: 0\nmodel name\t: Test CPU 9000\ncpu MHz\t\t: 1000.000\nphysical id\t: "
                  "0\ncore id\t\t: 0\n\n"
                  "processor\t: 1\nmodel name\t: Test CPU 9000\ncpu MHz\t\t: 2000.500\nphysical id\t: "
                  "0\ncore id\t\t: 0\n\n"
                  "processor\t: 2\nmodel name\t: Test CPU 9000\ncpu MHz\t\t: 2001.999\n");
  // The unit is 1024 bytes: 16000 kB are 16384000. Used memory is the total less MemAvailable,
  // (16000 - 6000) * 1024 = 10240000; MemFree plays no part. Used swap is (2000 - 500) * 1024 =
  // 1536000.
  fake.root.write("/proc/meminfo",
                  "MemTotal:       16000 kB\nMemFree: 1 kB\nMemAvailable:    6000 kB\nSwapTotal: 2000 "
                  "kB\nSwapFree: 500 kB\n");
  fake.root.write("/proc/loadavg", "0.50 1.25 2.00 1/100 999\n");
  fake.root.write("/etc/os-release", "PRETTY_NAME=\"Test OS 12\"\nNAME=\"Test OS\"\nVERSION_ID=\"12\"\n");
  Guarded<SysmonState> state(fake.root.files(), fake.clock);
  // cpu0 busy for half of its new ticks, cpu1 idle, cpu2 without new ticks.
  fake.root.write("/proc/stat",
                  "cpu  150 0 100 850 0 0 0 0\ncpu0 100 0 50 450 0 0 0 0\ncpu1 50 0 50 500 0 0 0 0\n"
                  "cpu2 0 0 0 0 0 0 0 0\nbtime 1700000000\n");
  const auto snapshot = *sysmon_snapshot(fake.env(), state);
  const auto& cpu = snapshot["cpu"];
  EXPECT_EQ(cpu["brand"], "Test CPU 9000");
  // Each frequency loses its fraction before the mean is taken: (1000 + 2000 + 2001) / 3 = 1667.
  EXPECT_EQ(cpu["mhz"], 1667) << "the mean of 1000, 2000 and 2001";
  EXPECT_EQ(cpu["logical"], 3);
  EXPECT_EQ(cpu["physical"], 2) << "two blocks share core 0, the third counts by its processor number";
  // The cpu line went from 1000 to 1100 ticks, and its idle column from 800 to 850. Half of the
  // 100 new ticks were busy, which makes 50 percent.
  EXPECT_DOUBLE_EQ(cpu["usage"].get<double>(), 50.0);
  EXPECT_DOUBLE_EQ(cpu["cores"][0]["usage"].get<double>(), 50.0);
  // All of cpu1's 100 new ticks are idle. cpu2 has no new ticks at all, and its usage is 0, not
  // the result of a division by zero.
  EXPECT_DOUBLE_EQ(cpu["cores"][1]["usage"].get<double>(), 0.0);
  EXPECT_EQ(cpu["cores"][2], Json::parse(R"({"usage": 0.0, "mhz": 2001})"));
  EXPECT_EQ(snapshot["memory"], Json::parse(R"({"total": 16384000, "used": 10240000, "available": 6144000,
                                                 "swap_total": 2048000, "swap_used": 1536000})"));
  EXPECT_EQ(snapshot["load"], Json::parse("[0.5, 1.25, 2.0]"));
  const auto& os = snapshot["os"];
  // NAME is used here, not PRETTY_NAME, and the quotes around the value are removed.
  EXPECT_EQ(os["name"], "Test OS");
  EXPECT_EQ(os["version"], "12");
  EXPECT_EQ(os["long"], "Linux 12 Test OS");
  EXPECT_EQ(os["uptime"], 5000);
  EXPECT_EQ(os["boot"], 1700000000);
  EXPECT_TRUE(os["kernel"].is_string());
}

// A frequency that is not finite or does not fit 64 bits is unreadable, and
// the processor's cpufreq reading stands in for it as for a missing one.
TEST(SysmonSnapshot, AbsurdProcessorFrequenciesFallBack) {
  // Exponents are allowed, so "1e3" is 1000, and 2400.9 loses its fraction. A negative value or
  // "nan" is as unreadable as an overflow.
  const struct {
    const char* mhz;
    std::uint64_t shown;
  } cases[] = {
      {"2400.9", 2400}, {"1e999", 1800}, {"-1e999", 1800}, {"1e30", 1800}, {"18446744073709551616", 1800},
      {"-5", 1800},     {"nan", 1800},   {"1e3", 1000},
  };
  for (const auto& c : cases) {
    FakeEnv fake;
    fake.root.write("/proc/cpuinfo", std::string("processor\t: 0\ncpu MHz\t\t: ") + c.mhz + "\n");
    // cpufreq gives kHz, so 1800000 stands for the 1800 MHz expected in the fallback rows.
    fake.root.write("/sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "1800000\n");
    Guarded<SysmonState> state(fake.root.files(), fake.clock);
    const auto snapshot = *sysmon_snapshot(fake.env(), state);
    EXPECT_EQ(snapshot["cpu"]["cores"][0]["mhz"], c.shown) << c.mhz;
  }
}

// A reading too large for a double is infinite, and is written as null; as
// a count it is unreadable.
TEST(SystemFiles, NumbersAndCounts) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // White space around a number is allowed, but "inf" and hexadecimal text are not numbers,
  // although an overflowing decimal does give infinity. A count must also be at least 0 and below
  // 2^64. Doubles just below 2^64 lie 2048 apart, so 2^64 - 2048 is the largest count that passes.
  const struct {
    const char* text;
    std::optional<double> number, count;
  } cases[] = {
      {" 12.5\n", 12.5, 12.5},
      {"-3", -3.0, std::nullopt},
      {"1e999", kInfinity, std::nullopt},
      {"-1e999", -kInfinity, std::nullopt},
      {"1e30", 1e30, std::nullopt},
      {"18446744073709551616", 18446744073709551616.0, std::nullopt},
      {"18446744073709549568", 18446744073709549568.0, 18446744073709549568.0},  // 2^64 - 2048
      {"inf", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_decimal_number(c.text), c.number) << c.text;
    EXPECT_EQ(parse_decimal_count(c.text), c.count) << c.text;
  }
}

TEST(SysmonSnapshot, LoadAverages) {
  // The three values are handled one by one: text that is no number, or a missing field, gives
  // 0.0, and an overflow gives null. A bad field does not spoil its neighbours. 1e308 still fits a
  // double and is kept.
  const struct {
    const char* loadavg;
    const char* load;
  } cases[] = {
      {"0.50 1.25 2.00 1/100 999\n", "[0.5, 1.25, 2.0]"},
      {"1e999 1.0 2.0\n", "[null, 1.0, 2.0]"},
      {"0.1 -1e999 x\n", "[0.1, null, 0.0]"},
      {"1e308 2\n", "[1e308, 2.0, 0.0]"},
  };
  for (const auto& c : cases) {
    FakeEnv fake;
    fake.root.write("/proc/loadavg", c.loadavg);
    Guarded<SysmonState> state(fake.root.files(), fake.clock);
    EXPECT_EQ((*sysmon_snapshot(fake.env(), state))["load"], Json::parse(c.load)) << c.loadavg;
  }
}

TEST(SysmonSnapshot, UnreadableFilesFallBack) {
  FakeEnv fake;
  // With no /etc/os-release in the fixture, name and version come from this file, with or without
  // quotes.
  fake.root.write("/etc/lsb-release", "DISTRIB_ID=Other\nDISTRIB_RELEASE=\"3.1\"\n");
  Guarded<SysmonState> state(fake.root.files(), fake.clock);
  const auto snapshot = *sysmon_snapshot(fake.env(), state);
  EXPECT_EQ(snapshot["load"], Json::parse("[0, 0, 0]"));
  // Without /proc/cpuinfo the number of physical cores is null, meaning unknown, where a 0 could
  // be taken for a count.
  EXPECT_TRUE(snapshot["cpu"]["physical"].is_null());
  EXPECT_EQ(snapshot["cpu"]["logical"], 1);
  EXPECT_EQ(snapshot["os"]["name"], "Other");
  EXPECT_EQ(snapshot["os"]["version"], "3.1");
  // With nothing to list, the answer holds empty arrays and not null, so a reader can loop over
  // them directly.
  EXPECT_EQ(snapshot["disks"], Json::array());
  EXPECT_EQ(snapshot["temps"], Json::array());

  FakeEnv bare;
  bare.root.remove("/proc/stat");
  Guarded<SysmonState> bare_state(bare.root.files(), bare.clock);
  const auto empty = *sysmon_snapshot(bare.env(), bare_state);
  // Version and name are both empty here, but the blanks that separate them from "Linux" and from
  // each other stay, which leaves two at the end.
  EXPECT_EQ(empty["os"]["long"], "Linux  ");
  EXPECT_EQ(empty["cpu"]["mhz"], 0);
  EXPECT_EQ(empty["cpu"]["brand"], "");
}

TEST(SysmonSnapshot, PoisonedState) {
  FakeEnv fake;
  Guarded<SysmonState> state(fake.root.files(), fake.clock);
  // A poisoned state makes the snapshot return the error "busy" and no figures, as listing and
  // kill do.
  state.poison();
  const auto busy = sysmon_snapshot(fake.env(), state);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error(), "busy");
}

}  // namespace
}  // namespace yarvo::sysmon
