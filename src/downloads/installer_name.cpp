#include <array>

#include "src/downloads/download_slot.h"

namespace yarvo::downloads {

namespace {

constexpr std::size_t kMaxNameBytes = 128;

bool kept_in_name(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

bool ends_with_ascii_case_blind(std::string_view text, std::string_view lower_ending) {
  if (text.size() < lower_ending.size()) return false;
  const std::string_view tail = text.substr(text.size() - lower_ending.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_ending[i]) return false;
  }
  return true;
}

}  // namespace

Result<std::string> check_installer_name(std::string_view filename) {
  const std::size_t last_separator = filename.find_last_of("/\\");
  if (last_separator != std::string_view::npos) filename.remove_prefix(last_separator + 1);

  std::string name;
  name.reserve(filename.size());
  for (const char c : filename) {
    if (kept_in_name(static_cast<unsigned char>(c))) name.push_back(c);
  }
  const std::size_t first = name.find_first_not_of('.');
  if (first == std::string::npos) {
    name.clear();
  } else {
    name = name.substr(first, name.find_last_not_of('.') - first + 1);
  }
  if (name.empty() || name.size() > kMaxNameBytes) return Err{"bad installer name"};

  constexpr std::array<std::string_view, 4> kEndings = {".exe", ".msi", ".appimage", ".deb"};
  for (const auto ending : kEndings) {
    if (ends_with_ascii_case_blind(name, ending)) return name;
  }
  return Err{"unsupported installer kind"};
}

}  // namespace yarvo::downloads
