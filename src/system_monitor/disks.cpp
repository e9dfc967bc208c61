// The disks: mounted file systems from /proc/mounts, their kind and space.

#include <sys/statvfs.h>

#include <filesystem>
#include <limits>
#include <set>
#include <system_error>

#include "src/system_monitor/readings.h"
#include "support/lines.h"
#include "support/read_file.h"
#include "support/text.h"

namespace yarvo::sysmon {

// Undoes the octal escapes for blank, tab, line feed and backslash and copies everything else as
// it stands. Output is not scanned again, so "\134040" becomes the text "\040" and not a blank.
std::string unescape_mount_field(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // An escape takes four characters. One that ends exactly at the end of the field still counts,
    // and a shorter tail is copied literally.
    if (field[i] == '\\' && i + 4 <= field.size()) {
      const std::string_view code = field.substr(i + 1, 3);
      char replaced = 0;
      if (code == "040") replaced = ' ';
      if (code == "011") replaced = '\t';
      if (code == "012") replaced = '\n';
      if (code == "134") replaced = '\\';
      if (replaced) {
        out += replaced;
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
  return mount.starts_with("/run") && !mount.starts_with("/run/media");
}

// Resolves symbolic links. Any failure, such as a missing path, gives an empty string, which
// callers must test before they use the result.
std::string canonical_or_empty(const std::string& path) {
  std::error_code error;
  auto resolved = std::filesystem::canonical(path, error);
  return error ? std::string() : resolved.string();
}

// The rotational flag of the device's block device (the parent for a
// partition): "HDD", "SSD", or unknown.
std::string disk_kind(const SystemFiles& files, const std::string& device) {
  // A name such as /dev/mapper/x is a link, while sysfs lists the device under its target's name.
  // The resolved name therefore replaces this one whenever the path resolves.
  std::string name = std::filesystem::path(device).filename().string();
  if (const auto resolved = canonical_or_empty(files.path(device)); !resolved.empty())
    name = std::filesystem::path(resolved).filename().string();
  const std::string block = canonical_or_empty(files.path("/sys/class/block/" + name));
  std::optional<std::string> flag;
  if (!block.empty()) {
    std::string text;
    // block is already free of links, so for a partition at .../sda/sda1 the ".." leads to sda,
    // whose queue folder holds the flag. A whole disk is answered by the first path.
    if (read_file_into((block + "/queue/rotational").c_str(), text) ||
        read_file_into((block + "/../queue/rotational").c_str(), text))
      flag = std::string(trim_ascii(text));
  }
  if (flag == "1") return "HDD";
  if (flag == "0") return "SSD";
  return "Unknown(-1)";
}

// Holds the resolved targets of the "usb-" links, since list_disks compares them with a resolved
// device path. Partitions have links of their own there, so a mounted partition is matched
// directly.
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
  // Dividing the maximum by a tests for overflow without causing it; the check for 0 comes first
  // to avoid a division by zero.
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
    return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

Space space_of(const std::string& real_mount) {
  struct statvfs info {};
  // A failed call yields zeros, so the disk stays in the list with no space shown.
  if (::statvfs(real_mount.c_str(), &info) != 0) return {};
  // Block counts are in units of f_frsize, not f_bsize. f_bavail counts what unprivileged users
  // may still use, so it can be smaller than the blocks that are free.
  return {saturating_product(info.f_blocks, info.f_frsize), saturating_product(info.f_bavail, info.f_frsize)};
}

}  // namespace

std::vector<Disk> list_disks(const SystemFiles& files) {
  std::vector<Disk> disks;
  const auto mounts = files.read("/proc/mounts");
  if (!mounts) return disks;
  const auto usb = usb_devices(files);
  for (const auto line : split_lines(*mounts)) {
    // Splitting must come before unescaping: a blank inside a mount path is still written "\040"
    // here and cannot break the field in two.
    const auto fields = split_spaces(line);
    if (fields.size() < 3) continue;
    Disk disk;
    disk.name = unescape_mount_field(fields[0]);
    disk.mount = unescape_mount_field(fields[1]);
    disk.fs = unescape_mount_field(fields[2]);
    // The filter runs before the device and space lookups, so statvfs is not called for the
    // network types it leaves out, where it can block on a server that does not answer.
    if (left_out_type(disk.fs) || left_out_mount(disk.mount) || disk.name.starts_with("sunrpc")) continue;
    disk.kind = disk_kind(files, disk.name);
    // A source that is no real path, as virtual file systems have, resolves to nothing and counts
    // as not removable.
    const auto device = canonical_or_empty(files.path(disk.name));
    disk.removable = !device.empty() && usb.contains(device);
    const auto space = space_of(files.path(disk.mount));
    disk.total = space.total;
    disk.free = space.available;
    disks.push_back(std::move(disk));
  }
  return disks;
}

// Updates free space alone; the list, the totals and the kinds stay as list_disks found them. A
// mount whose statvfs now fails gets 0.
void refresh_disk_space(const SystemFiles& files, std::vector<Disk>& disks) {
  for (auto& disk : disks) disk.free = space_of(files.path(disk.mount)).available;
}

// Names and paths on Linux can hold any bytes, while JSON text must be Unicode, hence the lossy
// conversion of the three fields read from the mount table.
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

}  // namespace yarvo::sysmon
