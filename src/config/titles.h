#pragma once

// The shell's own window titles: Persian when the user's interface language
// is Persian, English otherwise.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace yarvo::config {

// "Yarvo simulator": the word for simulator keeps its zero-width non-joiner
// after the fourth letter and ends in a kasra (30 bytes). It is the one
// Persian text of the shell with a joiner control: the splash page and the
// sign-in wall write theirs without, and other programs compare those texts
// byte for byte.
inline constexpr std::string_view kPersianShellTitle =
    "\u0634\u0628\u06cc\u0647\u200c\u0633\u0627\u0632\u0650 \u06cc\u0627\u0631\u0648\u0648";
inline constexpr std::string_view kEnglishShellTitle = "Simulation";
// The product name alone, for a further window whose page gave no title.
inline constexpr std::string_view kDefaultWindowTitle = "\u06cc\u0627\u0631\u0648\u0648";

// Reads one environment variable; nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The Shell title from LANGUAGE, LC_ALL, LC_MESSAGES and LANG, read afresh on
// every call (a value that is not UTF-8 counts as unset).
std::string ui_language();
std::string ui_language(const EnvironmentLookup& environment);

// True for fa, fas, per, pes, prs in any ASCII case, with or without a
// territory, codeset or modifier ("fa_IR.UTF-8", "FA-ir", "per@x").
bool is_persian_locale(std::string_view tag);

// The page's title when it gave one (even an empty one), else the default.
std::string default_window_title(const std::optional<std::string>& title);

}  // namespace yarvo::config
