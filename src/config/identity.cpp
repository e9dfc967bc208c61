/*
 * Checks the version text of the build settings and copies the fixed names into the identity
 * records. parse_semver peels the text from the right, build part first, then pre-release, and
 * leaves the three core numbers to split_dots and parse_number. A part that breaks a rule ends the
 * parse with an error quoting the whole input, so a half-filled version never reaches a caller.
 * build_identity keeps the same text unparsed.
 */
#include "src/config/identity.h"

#include <charconv>
#include <limits>
#include <vector>

#include "src/config/build_settings.h"

namespace yarvo::config {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Keeps empty parts and returns at least one: "" gives one empty part and "1..2" gives three,
// which is how the callers notice stray dots. The parts are views into text and must not outlive
// it.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// A numeric identifier: digits only, no leading zero unless it is "0".
bool parse_number(std::string_view part, std::uint64_t& out) {
  if (part.empty() || (part.size() > 1 && part[0] == '0')) return false;
  for (char c : part) {
    if (!is_digit(c)) return false;
  }
  // from_chars reports overflow as an error, so a number above 2^64 - 1 is refused instead of
  // wrapping.
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), out);
  return error == std::errc() && end == part.data() + part.size();
}

// Dot-separated non-empty identifiers of [0-9A-Za-z-]; in a pre-release a
// purely numeric identifier may not have a leading zero.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
  for (std::string_view part : split_dots(text)) {
    if (part.empty()) return false;
    bool all_digits = true;
    for (char c : part) {
      if (!is_identifier_char(c)) return false;
      all_digits = all_digits && is_digit(c);
    }
    if (numeric_rule && all_digits && part.size() > 1 && part[0] == '0') return false;
  }
  return true;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  const auto fail = [&] { return Err{"invalid semantic version \"" + std::string(text) + "\""}; };
  SemVer version;
  std::string_view core = text;
  // The build part goes first because it may itself hold a dash: in "1.0.0+a-b" a search for the
  // dash first would cut inside it.
  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (!valid_identifiers(version.build, false)) return fail();
  }
  // Only the first dash splits, so "1.0.0-rc-1" has the pre-release "rc-1"; a bare trailing dash
  // leaves an empty identifier and fails.
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (!valid_identifiers(version.pre_release, true)) return fail();
  }
  const std::vector<std::string_view> numbers = split_dots(core);
  if (numbers.size() != 3 || !parse_number(numbers[0], version.major) ||
      !parse_number(numbers[1], version.minor) || !parse_number(numbers[2], version.patch)) {
    return fail();
  }
  return version;
}

Identity build_identity() {
  return Identity{std::string(kProductName), std::string(kVersionText), std::string(kIdentifier)};
}

Result<PackageInfo> build_package_info() {
  SemVer version = YARVO_TRY(parse_semver(kVersionText));
  return PackageInfo{std::string(kProductName), std::move(version), std::string(kAuthors),
                     std::string(kDescription), std::string(kPackageName)};
}

}  // namespace yarvo::config
