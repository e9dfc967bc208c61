/*
 * Reduces the locale variables to a short language code, reading them through a replaceable
 * function whose default is getenv.
 */
#include "src/core/boot_language.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdlib>

#include "support/text.h"

namespace yarvo::core {

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string boot_language(const EnvironmentReader& environment) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const auto value = environment(name);
    if (!value || !is_valid_utf8(*value)) continue;
    const std::string kept = value->substr(0, value->find_first_of("_.-@"));
    std::string lowered;
    icu::UnicodeString::fromUTF8(kept).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
    // Any other length moves on to the next variable: LC_ALL=C.UTF-8 is cut to "C" and skipped, so
    // LANG=de_DE can still give "de".
    if (lowered.size() == 2) return lowered;
  }
  return "";
}

}  // namespace yarvo::core
