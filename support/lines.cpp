/*
 * Cuts text into lines, fields and the two sides of a colon. Lines and fields are views into the
 * caller's text, which must outlive them.
 */
#include "support/lines.h"

#include <algorithm>

#include "support/text.h"

namespace yarvo {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The npos test keeps a return that ends the text without a line feed: "a\r\nb\r" gives "a"
    // and "b\r".
    if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> split_spaces(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty()) break;
    // The last field has no blank after it; min turns npos into the line's size, since
    // remove_prefix must not go past the end.
    const auto end = std::min(line.find_first_of(" \t"), line.size());
    fields.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  return fields;
}

std::string_view key_before_colon(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return trim_ascii(line.substr(0, colon));
}

std::string_view value_after_colon(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  // Later colons stay in the value: "a: b:c" gives "b:c".
  return trim_ascii(line.substr(colon + 1));
}

}  // namespace yarvo
