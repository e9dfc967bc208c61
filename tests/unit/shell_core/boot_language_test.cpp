/*
 * Checks how a two-letter language code is picked from the locale variables, with a map standing
 * in for the process environment.
 */
#include "src/core/boot_language.h"

#include <gtest/gtest.h>

#include <map>

namespace yarvo::core {
namespace {

std::string boot_language_of(std::map<std::string, std::string> variables) {
  return boot_language([&](const char* name) -> std::optional<std::string> {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  });
}

// "DE-at" is cut at the dash and lower-cased to "de". "C.UTF-8" leaves only "C", which is no
// two-letter code, so LANG decides. LC_ALL beats LANG, while LANGUAGE does not.
TEST(BootLanguage, FirstTwoLetterLocaleWins) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;
  } cases[] = {
      {{}, ""},
      {{{"LANG", "fa_IR.UTF-8"}}, "fa"},
      {{{"LC_MESSAGES", "C.UTF-8"}, {"LANG", "fa_IR.UTF-8"}}, "fa"},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LANG", "fa_IR"}}, "en"},
      {{{"LANGUAGE", "fa"}, {"LANG", "en_GB"}}, "en"},
      {{{"LANG", "DE-at"}}, "de"},
      {{{"LANG", "sr@latin"}}, "sr"},
      {{{"LANG", "POSIX"}}, ""},
      {{{"LANG", " fa"}}, ""},                              // no trimming
      {{{"LC_ALL", "\xFF\xFE"}, {"LANG", "ar_EG"}}, "ar"},  // invalid UTF-8 is skipped
      {{{"LANG", "EN_us"}}, "en"},
      {{{"LANG", "\xC3\x89S_es"}}, ""},  // lower-cased to three bytes: not a code
  };
  for (const auto& c : cases) EXPECT_EQ(boot_language_of(c.env), c.expected);
}

}  // namespace
}  // namespace yarvo::core
