// The operating system: release files, uname, host name, uptime and boot time.

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "src/system_monitor/readings.h"
#include "support/lines.h"
#include "support/text.h"

namespace yarvo::sysmon {

namespace {

// The key must start the line, so "NAME=" does not match "PRETTY_NAME=". The first match wins and
// loses all its double quotes. A key with nothing after it gives an empty string, not nullopt, so
// read_os does not turn to the lsb file.
std::optional<std::string> release_value(const SystemFiles& files, const char* file, std::string_view key) {
  const auto text = files.read(file);
  if (!text) return std::nullopt;
  for (const auto line : split_lines(*text)) {
    if (!line.starts_with(key)) continue;
    std::string value;
    for (const char c : line.substr(key.size()))
      if (c != '"') value += c;
    return value;
  }
  return std::nullopt;
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Each byte becomes the code point of the same number, so any input yields valid UTF-8: byte E9
// becomes U+00E9. The bytes are read as unsigned because a negative char would turn into a huge
// code point.
std::string latin1(const char* bytes) {
  std::string out;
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
  // Missing parts become empty text while the separating blanks stay.
  os["long"] = "Linux " + version.value_or("") + " " + name.value_or("");
  struct utsname uts {};
  const bool have_uname = ::uname(&uts) == 0;
  os["kernel"] = have_uname ? Json(latin1(uts.release)) : Json(nullptr);
  // is_valid_utf8 runs only after uname succeeded; text that is not UTF-8 becomes null.
  os["arch"] = have_uname && is_valid_utf8(uts.machine) ? Json(std::string(uts.machine)) : Json(nullptr);
  const long host_max = ::sysconf(_SC_HOST_NAME_MAX);
  // The extra byte leaves room for the terminating null of a name of the longest length.
  std::string host(static_cast<std::size_t>(host_max > 0 ? host_max : HOST_NAME_MAX) + 1, '\0');
  if (::gethostname(host.data(), host.size()) == 0) {
    // gethostname need not terminate a name it had to cut, so without a null the whole buffer is
    // the name.
    host.resize(host.find('\0') == std::string::npos ? host.size() : host.find('\0'));
    os["host"] = is_valid_utf8(host) ? Json(host) : Json(nullptr);
  } else {
    os["host"] = nullptr;
  }
  // Whole seconds: a count, so the cast drops only the fraction.
  os["uptime"] = static_cast<std::uint64_t>(read_uptime(files).value_or(0));
  // Boot time is taken from the kernel's own record, not worked out from the uptime above.
  os["boot"] = read_kernel_stat(files).boot_time;
  return os;
}

}  // namespace yarvo::sysmon
