#pragma once

// Lines and fields of system files and tool output.

#include <string_view>
#include <vector>

namespace yarvo {

// Lines cut at line feeds, a carriage return before the line feed dropped; a
// last line without a line feed counts, a final empty piece does not.
std::vector<std::string_view> split_lines(std::string_view text);

// The fields of a line split at runs of blanks and tabs.
std::vector<std::string_view> split_spaces(std::string_view line);

// "key : value" lines: the trimmed text before and after the first colon
// (empty when there is none).
std::string_view key_before_colon(std::string_view line);
std::string_view value_after_colon(std::string_view line);

}  // namespace yarvo
