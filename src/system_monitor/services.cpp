#include "src/system_monitor/services.h"

#include <cstdlib>
#include <filesystem>

#include "src/system_monitor/system_files.h"
#include "support/folders.h"
#include "support/lines.h"
#include "support/read_file.h"
#include "support/text.h"

namespace yarvo::sysmon {

std::string run_capture_stdout(ToolRunner& tools, const std::string& program,
                               const std::vector<std::string>& args) {
  return lossy_utf8(tools.capture_stdout(program, args));
}

std::string run_capture_stdout(const std::string& program, const std::vector<std::string>& args) {
  return run_capture_stdout(system_tool_runner(), program, args);
}

const std::vector<std::string>& service_listing_arguments() {
  static const std::vector<std::string> args = {"list-units",  "--type=service", "--all",
                                                "--no-legend", "--plain",        "--no-pager"};
  return args;
}

std::optional<Json> service_record_value(std::string_view line) {
  const auto words = split_unicode_white_space(line);
  if (words.size() < 4) return std::nullopt;
  std::string description;
  for (std::size_t i = 4; i < words.size(); ++i) {
    if (i > 4) description += ' ';
    description += words[i];
  }
  Json record = Json::object();
  record["Name"] = std::string(words[0]);
  record["DisplayName"] = description;
  record["Status"] = std::string(words[2]) + "/" + std::string(words[3]);
  record["StartType"] = std::string(words[1]);
  return record;
}

Json parse_service_units(std::string_view listing) {
  Json records = Json::array();
  for (const auto line : split_lines(listing))
    if (auto record = service_record_value(line)) records.push_back(std::move(*record));
  return records;
}

Json list_service_units(ToolRunner& tools) {
  return parse_service_units(run_capture_stdout(tools, "systemctl", service_listing_arguments()));
}

std::optional<std::string> sysmon_desktop_key(std::string_view desktop_text, std::string_view key) {
  for (const auto line : split_lines(desktop_text)) {
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
      return std::string(line.substr(key.size() + 1));
  }
  return std::nullopt;
}

std::vector<std::string> startup_folders(const char* home_value) {
  std::string home;
  if (home_value && is_valid_utf8(home_value)) home = home_value;
  return {join_folder(home, ".config/autostart"), "/etc/xdg/autostart"};
}

namespace {

Json startup_record(const std::string& path, const std::filesystem::path& file_name,
                    const std::string& folder) {
  std::string text;
  if (!read_file_into(path.c_str(), text) || !is_valid_utf8(text)) text.clear();
  Json record = Json::object();
  const auto name = sysmon_desktop_key(text, "Name");
  record["Name"] = name ? *name : lossy_utf8(file_name.stem().native());
  const auto exec = sysmon_desktop_key(text, "Exec");
  record["Command"] = exec ? Json(*exec) : Json(nullptr);
  record["Location"] = folder;
  record["Enabled"] = sysmon_desktop_key(text, "Hidden") != std::optional<std::string>("true");
  return record;
}

}  // namespace

Json startup_entries(const std::vector<std::string>& folders) {
  Json records = Json::array();
  for (const auto& folder : folders) {
    const auto names = folder_entry_names(folder);
    if (!names) continue;
    for (const auto& name : *names) {
      const std::filesystem::path file_name(name);
      if (file_name.extension().native() != ".desktop") continue;
      records.push_back(startup_record(join_folder(folder, name), file_name, folder));
    }
  }
  return records;
}

Json scan_startup_entries() { return startup_entries(startup_folders(std::getenv("HOME"))); }

}  // namespace yarvo::sysmon
