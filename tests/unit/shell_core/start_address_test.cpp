/*
 * Checks how the shell picks its start address from the built-in panel address and the first
 * command-line argument, and how later steps read the result. The chosen text goes on to
 * classify_first_address, permission_host and main_bridge_init_script, which must agree on what it
 * means.
 */
#include "src/core/start_address.h"

#include <gtest/gtest.h>

#include "src/core/setup_rules.h"

namespace yarvo::core {
namespace {

constexpr std::string_view kPanel = "https://app.yarvo.example/app/simulation?standalone=1&sv=1.0.0.85";

// An argument is accepted only if it is https and its host equals the panel's; port, path and user
// info may differ. Anything else falls back to the panel address, and a "--flag" in first place
// hides a good address behind it.
TEST(StartAddress, FirstArgumentOnThePanelHostReplacesThePanelAddressAsTyped) {
  struct Case {
    std::vector<std::string> argv;
    std::string expected;
  } cases[] = {
      {{"shell"}, std::string(kPanel)},
      {{"shell", "https://app.yarvo.example:8443/app/other"}, "https://app.yarvo.example:8443/app/other"},
      {{"shell", "HTTPS://APP.Yarvo.example/x"}, "HTTPS://APP.Yarvo.example/x"},
      // Only what the parser skips is gone: blanks at the ends, tabs and newlines inside.
      {{"shell", " https://app.yarvo.example/p\t"}, "https://app.yarvo.example/p"},
      {{"shell", "\x01ht\ntps://app.yarvo.example/a\tb "}, "https://app.yarvo.example/ab"},
      {{"shell", "https://user:pw@app.yarvo.example/"}, "https://user:pw@app.yarvo.example/"},
      {{"shell", "http://app.yarvo.example/app/simulation"}, std::string(kPanel)},
      {{"shell", "https://cdn.yarvo.example/"}, std::string(kPanel)},
      {{"shell", "https://app.yarvo.example.evil.example/"}, std::string(kPanel)},
      {{"shell", "https://evil.example/#app.yarvo.example"}, std::string(kPanel)},
      {{"shell", "app.yarvo.example"}, std::string(kPanel)},
      {{"shell", "--flag", "https://app.yarvo.example/second"}, std::string(kPanel)},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_start_address(kPanel, c.argv), c.expected) << c.argv.back();
}

// The main window, its page prefix and its permission hook all read the one
// Start address: an accepted argument is a remote page on the panel host.
TEST(StartAddress, AnAcceptedArgumentIsOneAddressForEveryLaterTest) {
  for (const char* typed : {" https://app.yarvo.example/x", "\thttps://app.yarvo.example/x\n",
                            "h\nttps://app.yarvo.example/x", "HTTPS://APP.yarvo.example/x"}) {
    const std::string start = choose_start_address(kPanel, {"shell", typed});
    // The panel address would pass the next two checks as well, so this proves that the argument
    // was really taken.
    ASSERT_NE(start, kPanel) << typed;
    EXPECT_EQ(classify_first_address(start), FirstContent::RemotePage) << typed;
    // The host is in lower case even where the start address keeps "APP" as typed.
    EXPECT_EQ(permission_host(start), "app.yarvo.example") << typed;
    // The address can be pasted in unescaped here because none of these contains a character that
    // the literal would escape.
    EXPECT_EQ(main_bridge_init_script(start, "", "").rfind("window.__YV_PANEL_URL=\"" + start + "\";", 0), 0u)
        << typed;
  }
}

TEST(StartAddress, FirstContentFollowsTheParserNotTheLetterCase) {
  EXPECT_EQ(classify_first_address(kPanel), FirstContent::RemotePage);
  EXPECT_EQ(classify_first_address("HTTPS://APP.Yarvo.example/x"), FirstContent::RemotePage);
  EXPECT_EQ(classify_first_address("https://"), FirstContent::Invalid);
  EXPECT_EQ(classify_first_address(""), FirstContent::LocalPlaceholder);
  EXPECT_EQ(classify_first_address("yarvo-asset://localhost/index.html"), FirstContent::LocalPlaceholder);
}

}  // namespace
}  // namespace yarvo::core
