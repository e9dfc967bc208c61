/*
 * Table-driven checks of the helpers behind the window commands: size limits, window labels, the
 * same-host check, operation names, and the script and offline page of an opened window. The tests
 * feed literal inputs to free functions and compare the results exactly, so no window is needed
 * and their order does not matter. A failing table row is named through the streamed text or a
 * scoped trace. Refusal texts are compared letter for letter, so rewording one breaks a test here.
 */
#include "src/window_commands/window_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace yarvo::window_commands {
namespace {

// An absent value takes the rule's default. A present one is held between the bounds without
// rounding, so 1000.5 stays as it is while 7681 comes down to 7680. Infinity ends at the upper
// bound and NaN at the lower one, 480; a clamp that let NaN through would fail, because NaN equals
// nothing.
TEST(WindowSizes, RaisedToTheLowerBoundThenLoweredToTheUpper) {
  struct Case {
    const char* rule_name;
    DimensionRule rule;
    std::optional<double> value;
    double expected;
  } cases[] = {
      {"ctl width", kControlWidth, std::nullopt, 1280},
      {"ctl height", kControlHeight, std::nullopt, 800},
      {"ctl width", kControlWidth, 100, 320},
      {"ctl height", kControlHeight, 100000, 4320},
      {"ctl width", kControlWidth, 7681, 7680},
      {"ctl width", kControlWidth, -5, 320},
      {"ctl width", kControlWidth, 1000.5, 1000.5},
      {"ctl height", kControlHeight, 240, 240},
      {"open width", kOpenWidth, std::nullopt, 1280},
      {"open height", kOpenHeight, std::nullopt, 800},
      {"open width", kOpenWidth, 100, 480},
      {"open height", kOpenHeight, 100, 360},
      {"open height", kOpenHeight, 5000, 4320},
      {"open width", kOpenWidth, std::numeric_limits<double>::infinity(), 7680},
      {"open width", kOpenWidth, std::numeric_limits<double>::quiet_NaN(), 480},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clamp_dimension(c.value, c.rule), c.expected)
        << c.rule_name << " " << (c.value ? std::to_string(*c.value) : "absent");
  }

  // The arguments lie beyond opposite bounds, so swapped rules would show: 100000 under the width
  // rule would give 7680, not 4320.
  const LogicalSize control = control_size(100, 100000);
  EXPECT_EQ(control.width, 320);
  EXPECT_EQ(control.height, 4320);
  // The same 100 that becomes 320 in control_size becomes 480 here, which pins the set of rules in
  // use. The absent height is defaulted independently of the width.
  const LogicalSize opened = open_window_size(100, std::nullopt);
  EXPECT_EQ(opened.width, 480);
  EXPECT_EQ(opened.height, 800);
}

// The fallback name is chosen after filtering, not before: "!!!" is a present label, but nothing
// of it is left, so it ends like an absent one.
TEST(WindowLabels, KeepOnlyLabelCharactersUpTo48) {
  const std::string sixty(60, 'q');
  const std::string kept_48(48, 'q');
  // In the last row the explicit length 7 carries the text past its embedded zero byte. Without it
  // the string would end at "c" and the "d" behind the zero would go untested.
  struct Case {
    std::optional<std::string> label;
    std::string expected;
  } cases[] = {
      {std::nullopt, "yarvo-game"},
      {"", "yarvo-game"},
      {"!!!", "yarvo-game"},
      {"battle #1 (test)", "battle1test"},
      {"yarvo-battle_2", "yarvo-battle_2"},
      {sixty, kept_48},
      // Dropped characters do not count towards the 48.
      {std::string(30, 'a') + "      " + std::string(30, 'b'), std::string(30, 'a') + std::string(18, 'b')},
      // A multi-byte character goes as a whole, never as stray bytes.
      {"\u0646\u0628\u0631\u062f-1", "-1"},
      {std::string("a\tb\nc\0d", 7), "abcd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_window_label(c.label), c.expected) << (c.label ? *c.label : "absent");
  }
  // Labels that differ only in dropped characters name the same window.
  EXPECT_EQ(sanitize_window_label("a b"), sanitize_window_label("ab"));
}

// This must stay in the form the parser writes back, because accepted rows compare the parsed
// panel's href with this very text.
constexpr std::string_view kPanel = "https://app.yarvo.example/app/simulation?standalone=1&sv=1.0.0.85";

// Scheme and host decide; port and path do not, so port 8443 is accepted against a panel on the
// default port. An address that parses but has another scheme or host is refusal 2.
// "/app/simulation" is refusal 1, since it is not resolved against the panel.
TEST(SameHost, AcceptsOnlyHttpsOnThePanelHostWithEachCommandsTexts) {
  struct Case {
    std::string url;
    std::optional<std::string> href;  // the accepted address as written back, or nothing
    int refusal;                      // 1 bad address, 2 foreign host (when refused)
  } cases[] = {
      {"https://app.yarvo.example/app/battle", "https://app.yarvo.example/app/battle", 0},
      {"https://app.yarvo.example:8443/other/path?q=1#top",
       "https://app.yarvo.example:8443/other/path?q=1#top", 0},
      {"HTTPS://APP.Yarvo.Example:443/app/./x/../y", "https://app.yarvo.example/app/y", 0},
      {"  https://app.yarvo.example  ", "https://app.yarvo.example/", 0},
      {"http://app.yarvo.example/app", std::nullopt, 2},
      {"wss://app.yarvo.example/app", std::nullopt, 2},
      {"https://evil.example/app", std::nullopt, 2},
      {"https://app.yarvo.example.evil.example/", std::nullopt, 2},
      {"https://x.app.yarvo.example/", std::nullopt, 2},
      {"https://yarvo.example/", std::nullopt, 2},
      {"file:///etc/passwd", std::nullopt, 2},
      {"mailto:someone@app.yarvo.example", std::nullopt, 2},
      {"not an address", std::nullopt, 1},
      {"/app/simulation", std::nullopt, 1},
      {"", std::nullopt, 1},
      {"https://", std::nullopt, 1},
  };
  for (const auto* texts : {&kOpenWindowTexts, &kOpenAppWindowTexts}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.url + " / " + std::string(texts->foreign_host));
      auto checked = check_same_host(c.url, kPanel, *texts);
      if (c.href) {
        // An ASSERT rather than an EXPECT, because the next lines read a value that a refused
        // result does not have.
        ASSERT_TRUE(checked.ok()) << checked.error();
        EXPECT_EQ(checked->target.href(), *c.href);
        EXPECT_EQ(checked->panel.href(), kPanel);
      } else {
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error(), c.refusal == 1 ? texts->bad_address : texts->foreign_host);
      }
    }
  }
  EXPECT_EQ(kOpenWindowTexts.bad_address, "yarvo_open_window: bad address");
  EXPECT_EQ(kOpenWindowTexts.foreign_host, "yarvo_open_window: foreign host refused");
  EXPECT_EQ(kOpenAppWindowTexts.bad_address, "bad address");
  EXPECT_EQ(kOpenAppWindowTexts.foreign_host, "foreign host refused");

  // The panel is checked first.
  EXPECT_EQ(check_same_host("not an address", "no panel", kOpenWindowTexts).error(),
            "yarvo_open_window: no panel address");
  // This text names the command, although the other two texts of the same set do not.
  EXPECT_EQ(check_same_host("https://app.yarvo.example/", "", kOpenAppWindowTexts).error(),
            "yarvo_open_app_window: no panel address");
}

TEST(WindowOps, ExactNamesOnly) {
  struct Case {
    const char* name;
    WindowOp op;
  } known[] = {{"size", WindowOp::Size},           {"close", WindowOp::Close},
               {"front", WindowOp::Front},         {"ontop", WindowOp::OnTop},
               {"notontop", WindowOp::NotOnTop},   {"framed", WindowOp::Framed},
               {"frameless", WindowOp::Frameless}, {"maximize", WindowOp::Maximize},
               {"minimize", WindowOp::Minimize},   {"fullscreen", WindowOp::Fullscreen}};
  for (const auto& c : known) EXPECT_EQ(parse_window_op(c.name), c.op) << c.name;
  // Near misses are refused: names are not trimmed, case-folded or searched for a known part, so
  // "resize" does not pass for "size".
  for (const char* unknown : {"Size", "SIZE", " size", "size ", "", "resize", "unmaximize", "on_top"}) {
    EXPECT_EQ(parse_window_op(unknown), std::nullopt) << unknown;
  }
  EXPECT_EQ(kUnknownOp, "yarvo_window_ctl: unknown op");
}

TEST(OpenedWindowScript, PanelAddressAsWrittenBackThenTheBridge) {
  // The script must carry the parsed form, with scheme and host in lower case and port 443
  // dropped, not the text given here.
  const auto panel = parse_url("HTTPS://App.Yarvo.Example:443/app/sim?standalone=1&sv=1");
  ASSERT_TRUE(panel);
  EXPECT_EQ(opened_window_script(*panel, "(function(){})();\n"),
            "window.__YV_PANEL_URL=\"https://app.yarvo.example/app/sim?standalone=1&sv=1\";\n"
            "(function(){})();\n");
  // A quote in the address cannot end the literal.
  const auto quoted = parse_url("https://app.yarvo.example/a?x='\"</script>");
  ASSERT_TRUE(quoted);
  const std::string script = opened_window_script(*quoted, "");
  EXPECT_EQ(script.rfind("window.__YV_PANEL_URL=\"", 0), 0u);
  EXPECT_EQ(script.substr(script.size() - 3), "\";\n");
  // The opening text is 23 characters long, so the search starts just past the opening quote. The
  // first quote it meets must be the closing one, which stands before the semicolon and newline at
  // the end.
  EXPECT_EQ(script.find('"', 23), script.size() - 3) << script;
}

// Both placeholders are replaced and an unfinished "{{" is left alone. The inserted title is not
// scanned again, so a title that itself holds "{{title}}" shows those characters on the page.
TEST(OpenedWindowOfflinePage, TheTitleIsWrittenInAsTextWhereverItStands) {
  const std::string page =
      opened_window_offline_page("<title>{{title}}</title><h1>{{title}}</h1>{{", "A & B");
  EXPECT_EQ(page, "<title>A &amp; B</title><h1>A &amp; B</h1>{{");

  // The page chooses the title; the offline page runs at its window's address.
  EXPECT_EQ(opened_window_offline_page("<h1>{{title}}</h1>", "</h1><img src=x onerror='go()'>\"{{title}}"),
            "<h1>&lt;/h1&gt;&lt;img src=x onerror=&#39;go()&#39;&gt;&quot;{{title}}</h1>");
}

}  // namespace
}  // namespace yarvo::window_commands
