#include "src/config/titles.h"

#include <gtest/gtest.h>

#include <map>

namespace yarvo::config {
namespace {

TEST(Titles, PersianTitleKeepsItsJoinerControls) {
  EXPECT_EQ(kPersianShellTitle.size(), 30u);
  // The zero-width non-joiner follows the fourth letter (four 2-byte letters).
  EXPECT_EQ(kPersianShellTitle.substr(8, 3), "\u200c");
  EXPECT_EQ(kPersianShellTitle.find("\u0650 "), 17u);  // kasra, then the space
  EXPECT_EQ(kDefaultWindowTitle.size(), 10u);
  EXPECT_TRUE(kPersianShellTitle.ends_with(kDefaultWindowTitle));
}

TEST(Titles, PersianLocaleTags) {
  const std::map<std::string, bool> cases{
      {"fa", true},    {"FA", true},       {"fa_IR.UTF-8", true}, {"fa-IR", true},   {"Fas", true},
      {"per@x", true}, {"pes.utf8", true}, {"prs_AF", true},      {" fa_IR ", true}, {"\u3000fa", true},
      {"fane", false}, {"f", false},       {"", false},           {"   ", false},    {"en_US.UTF-8", false},
      {"far", false},  {"persian", false}, {"ar_IR", false},      {"_fa", false},
  };
  for (const auto& [tag, persian] : cases) EXPECT_EQ(is_persian_locale(tag), persian) << '"' << tag << '"';
}

TEST(Titles, UiLanguageFollowsTheLocaleVariables) {
  using Env = std::map<std::string, std::string>;
  const std::string fa(kPersianShellTitle);
  const std::string en(kEnglishShellTitle);
  struct Case {
    Env env;
    std::string title;
  };
  const Case cases[] = {
      {{}, en},
      {{{"LANG", "fa_IR.UTF-8"}}, fa},
      {{{"LANG", "en_US.UTF-8"}}, en},
      {{{"LC_ALL", "  "}, {"LANG", "fa_IR.UTF-8"}}, fa},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LANG", "fa_IR.UTF-8"}}, en},
      {{{"LC_MESSAGES", "fa_IR"}, {"LANG", "en_US"}}, fa},
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "fa"}}, en},
      {{{"LANG", "POSIX"}, {"LANGUAGE", "fa"}}, en},
      {{{"LANG", "C"}, {"LANGUAGE", "fa"}}, en},
      {{{"LANGUAGE", "fa"}}, en},
      {{{"LANGUAGE", ":fa"}, {"LANG", "en_US.UTF-8"}}, fa},
      {{{"LANGUAGE", " : fa_IR :en"}, {"LANG", "en_US.UTF-8"}}, fa},
      {{{"LANGUAGE", "en:fa"}, {"LANG", "fa_IR.UTF-8"}}, en},
      {{{"LANGUAGE", ":::"}, {"LANG", "fa_IR.UTF-8"}}, fa},
      {{{"LANGUAGE", "  "}, {"LANG", "fa_IR.UTF-8"}}, fa},
      // A value that is not UTF-8 counts as unset.
      {{{"LC_ALL", "fa\xff"}, {"LANG", "en_US"}}, en},
      {{{"LC_ALL", "en\xff"}, {"LANG", "fa_IR"}}, fa},
      {{{"LANGUAGE", "en\xff"}, {"LANG", "fa_IR"}}, fa},
  };
  for (const Case& c : cases) {
    const std::string title = ui_language([&](const char* name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    std::string described;
    for (const auto& [k, v] : c.env) described += k + "=" + v + " ";
    EXPECT_EQ(title, c.title) << described;
  }
}

TEST(Titles, DefaultWindowTitleOnlyWhenNoneGiven) {
  EXPECT_EQ(default_window_title(std::nullopt), kDefaultWindowTitle);
  EXPECT_EQ(default_window_title(std::string()), "");
  EXPECT_EQ(default_window_title(std::string("Game")), "Game");
}

}  // namespace
}  // namespace yarvo::config
