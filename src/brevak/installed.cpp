#include <cstdlib>
#include <filesystem>

#include "src/brevak/brevak.h"
#include "support/folders.h"
#include "support/text.h"

namespace yarvo::brevak {

namespace {

constexpr std::string_view kAppImageEnding = ".AppImage";

bool ends_with_appimage_any_case(std::string_view name) {
  constexpr std::string_view lower = ".appimage";
  if (name.size() < lower.size()) return false;
  const std::string_view tail = name.substr(name.size() - lower.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

std::string without_appimage_endings(std::string name) {
  while (name.size() >= kAppImageEnding.size() &&
         std::string_view(name).substr(name.size() - kAppImageEnding.size()) == kAppImageEnding) {
    name.resize(name.size() - kAppImageEnding.size());
  }
  return name;
}

}  // namespace

std::string version_from_file_name(std::string_view file_name) {
  std::size_t start = 0;
  while (start <= file_name.size()) {
    std::size_t stop = start;
    while (stop < file_name.size() &&
           ((file_name[stop] >= '0' && file_name[stop] <= '9') || file_name[stop] == '.')) {
      ++stop;
    }
    const std::string_view piece = file_name.substr(start, stop - start);
    if (!piece.empty() && piece.front() >= '0' && piece.front() <= '9' &&
        piece.find('.') != std::string_view::npos) {
      const std::size_t last = piece.find_last_not_of('.');
      return std::string(piece.substr(0, last + 1));
    }
    start = stop + 1;
  }
  return "";
}

Json brevak_list_installed() {
  Json records = Json::array();
  const char* home = std::getenv("HOME");
  if (!home || !is_valid_utf8(home)) return records;
  const std::filesystem::path folder = std::filesystem::path(home) / "Applications";
  const auto names = folder_entry_names(folder.native());
  if (!names) return records;
  for (const std::string& file_name : *names) {
    if (!ends_with_appimage_any_case(file_name)) continue;
    Json record = Json::object();
    record["key"] = lossy_utf8(file_name);
    record["name"] = lossy_utf8(without_appimage_endings(file_name));
    record["version"] = version_from_file_name(file_name);
    record["location"] = lossy_utf8((folder / file_name).string());
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace yarvo::brevak
