/*
 * Picks the shell title by working out whether the user's locale settings ask for Persian.
 * locale_says_persian first finds the locale in force, then lets LANGUAGE override it, and passes
 * the winning tag to is_persian_locale. The environment comes in through a lookup function; the
 * overload without arguments supplies one over getenv.
 */
#include "src/config/titles.h"

#include <array>
#include <cstdlib>

#include "support/text.h"

namespace yarvo::config {

namespace {

std::string_view trim(std::string_view text) {
  return is_valid_utf8(text) ? trim_unicode(text) : trim_ascii(text);
}

std::optional<std::string> read_text(const EnvironmentLookup& environment, const char* name) {
  std::optional<std::string> value = environment(name);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

bool locale_says_persian(const EnvironmentLookup& environment) {
  std::optional<std::string> locale;
  // The first variable with a non-blank value settles the locale, whatever the later ones say:
  // LC_ALL=en_US with LANG=fa_IR gives en_US.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::optional<std::string> value = read_text(environment, name);
    if (value && !trim(*value).empty()) {
      locale = std::string(trim(*value));
      break;
    }
  }
  // LANGUAGE alone never decides: without a locale the C locale is in force.
  if (!locale) return false;
  if (*locale == "C" || *locale == "POSIX" || locale->starts_with("C.")) return false;

  if (std::optional<std::string> language = read_text(environment, "LANGUAGE")) {
    std::string_view list = trim(*language);
    while (!list.empty()) {
      const std::size_t colon = list.find(':');
      const std::string_view piece = trim(list.substr(0, colon));
      // Only the first non-empty entry counts: ":fa:en" is Persian, "en:fa" is not. A list of
      // colons alone falls through to the locale.
      if (!piece.empty()) return is_persian_locale(piece);
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  return is_persian_locale(*locale);
}

}  // namespace

std::string ui_language(const EnvironmentLookup& environment) {
  return std::string(locale_says_persian(environment) ? kPersianShellTitle : kEnglishShellTitle);
}

std::string ui_language() {
  return ui_language([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

bool is_persian_locale(std::string_view tag) {
  std::string_view language = trim(tag);
  // Cutting at the first separator leaves the bare language, so "fa_IR.UTF-8" becomes "fa". The
  // whole code must then match, which keeps "fan" out.
  language = language.substr(0, language.find_first_of("-.@_"));
  std::string folded;
  for (char c : language) folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  static constexpr std::array<std::string_view, 5> kPersian{"fa", "fas", "per", "pes", "prs"};
  for (std::string_view code : kPersian) {
    if (folded == code) return true;
  }
  return false;
}

std::string default_window_title(const std::optional<std::string>& title) {
  return title ? *title : std::string(kDefaultWindowTitle);
}

}  // namespace yarvo::config
