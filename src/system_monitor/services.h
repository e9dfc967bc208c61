#pragma once

// The service listing, the start-up scan and the tool runner, shared by the
// system monitor and the PC optimizer so that both list the same records.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/system_monitor/host_services.h"
#include "support/json.h"

namespace yarvo::sysmon {

// Runs a desktop tool and gives its standard output as text, invalid UTF-8
// replaced by U+FFFD; "" when it cannot be started or outlives the runner's
// time limit. Never fails.
std::string run_capture_stdout(ToolRunner& tools, const std::string& program,
                               const std::vector<std::string>& args);

// The same on the real tool runner (30 s limit).
std::string run_capture_stdout(const std::string& program, const std::vector<std::string>& args);

// The arguments of the service listing ("systemctl" + these).
const std::vector<std::string>& service_listing_arguments();

// The service record of one listing line ({DisplayName, Name, StartType,
// Status}); nothing when the line has fewer than four words.
std::optional<Json> service_record_value(std::string_view line);

// The records of every line of a listing, in line order.
Json parse_service_units(std::string_view listing);

// The value of the first line of a .desktop text that begins with `key` and
// "=", the rest of the line untouched; nothing when no line does.
std::optional<std::string> sysmon_desktop_key(std::string_view desktop_text, std::string_view key);
inline std::optional<std::string> opt_desktop_key(std::string_view desktop_text, std::string_view key) {
  return sysmon_desktop_key(desktop_text, key);
}

// The two start-up folders: HOME joined with ".config/autostart" (HOME
// counts as "" when unset or not UTF-8), then "/etc/xdg/autostart".
std::vector<std::string> startup_folders(const char* home_value);

// The start-up records ({Command, Enabled, Location, Name}) of the .desktop
// entries of the folders, folder by folder.
Json startup_entries(const std::vector<std::string>& folders);

// startup_entries(startup_folders(getenv("HOME"))).
Json scan_startup_entries();

// Runs the service listing through `tools` and parses it.
Json list_service_units(ToolRunner& tools);

}  // namespace yarvo::sysmon
