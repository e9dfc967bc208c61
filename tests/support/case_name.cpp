/*
 * Joins the runs of ASCII letters and digits in a text with single underscores: "--no network!"
 * becomes "no_network" and "!!" becomes "unnamed".
 */
#include "tests/support/case_name.h"

namespace yarvo::testing {

std::string test_name(std::string_view text) {
  std::string name;
  bool gap = false;
  for (const char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      if (gap && !name.empty()) name += '_';
      name += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return name.empty() ? "unnamed" : name;
}

}  // namespace yarvo::testing
