#pragma once

// Fields of the lines of /proc files.

#include <algorithm>
#include <string_view>
#include <vector>

#include "support/text.h"

namespace yarvo::sysmon {

// The fields of a line split at runs of blanks and tabs.
inline std::vector<std::string_view> split_spaces(std::string_view line) {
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

// "key : value" lines: the trimmed text before and after the first colon
// (empty when there is none).
inline std::string_view key_before_colon(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return trim_ascii(line.substr(0, colon));
}

inline std::string_view value_after_colon(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return trim_ascii(line.substr(colon + 1));
}

}  // namespace yarvo::sysmon
