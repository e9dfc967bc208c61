/*
 * Tests how a command call from a page is admitted or refused, from the bottom up: wildcard
 * matching, then URL patterns, then the access table that joins labels and pages under a command
 * key. Helpers build a sample table and turn a short case into the call site that check_access
 * judges. The result is the refusal text, so an empty optional means the call is admitted. Each
 * test builds its own table, so a test that changes one affects no other.
 */
#include "window-shell/core/access/access_table.h"

#include <gtest/gtest.h>

#include "window-shell/core/access/wildcard.h"

namespace yarvo::shell {
namespace {

// Built by hand, in the form the URL parser gives (default port dropped,
// host lower-cased), so these tests judge the check and not the parser.
Url page(std::string scheme, std::string host, std::string path = "/", std::optional<std::uint16_t> port = {},
         std::optional<std::string> query = {}, std::optional<std::string> fragment = {}) {
  Url url;
  url.scheme = std::move(scheme);
  url.host = std::move(host);
  url.path = std::move(path);
  url.port = port;
  url.query = std::move(query);
  url.fragment = std::move(fragment);
  return url;
}

// Callers must pass a source that compiles: the EXPECT reports a failure but does not stop the
// function, and value() is taken either way. The error is read only when there is one.
UrlPattern url_pattern(const std::string& source) {
  auto compiled = UrlPattern::compile(source);
  EXPECT_TRUE(compiled.ok()) << source << ": " << (compiled.ok() ? "" : compiled.error());
  return std::move(compiled).value();
}

std::vector<LabelPattern> labels(std::initializer_list<const char*> sources) {
  std::vector<LabelPattern> out;
  for (const char* source : sources) out.push_back(LabelPattern::compile(source));
  return out;
}

// A star stands for a run of characters, which may be empty or contain dots, and the pattern must
// cover the text from its first character to its last. "a*b*c" fits "aXXbYYbZc" with the stars
// taking "XX" and "YYbZ"; without the final "c" no split works. The dot in "*.yarvo.example" is
// literal, so the bare domain fails.
TEST(Wildcard, MatchesWholeText) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"main", "main", true},
           {"main", "Main", false},
           {"main", "main2", false},
           {"main", "", false},
           {"", "", true},
           {"*", "", true},
           {"yarvo-battle-*", "yarvo-battle-", true},
           {"yarvo-battle-*", "yarvo-battle-1", true},
           {"yarvo-battle-*", "yarvo-battle", false},
           {"*-x-*", "a-x-b-x-c", true},
           {"*.yarvo.example", "app.yarvo.example", true},
           {"*.yarvo.example", "a.b.yarvo.example", true},
           {"*.yarvo.example", "yarvo.example", false},
           {"*.yarvo.example", "evilyarvo.example", false},
           {"a*b*c", "aXXbYYbZc", true},
           {"a*b*c", "aXXbYYbZ", false},
       }) {
    EXPECT_EQ(wildcard_matches(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
  }
}

TEST(UrlPatternTest, AdmitsPagesOfItsOrigin) {
  struct Case {
    const char* pattern;
    Url url;
    bool matches;
  };
  // A pattern that ends after the origin admits any path, query and fragment. One that goes on is
  // held to what it names: "/app?x=1" takes the query "x=1" and refuses "x=2". A lone trailing "?"
  // narrows nothing. ":443" on https means the same as no port, which matters because a page on
  // the default port carries none.
  const std::vector<Case> cases = {
      {"https://app.yarvo.example", page("https", "app.yarvo.example"), true},
      {"https://app.yarvo.example", page("https", "app.yarvo.example", "/app/x", {}, "a=1", "top"), true},
      {"https://app.yarvo.example/", page("https", "app.yarvo.example", "/deep/path"), true},
      {"https://app.yarvo.example", page("http", "app.yarvo.example"), false},
      {"https://app.yarvo.example", page("https", "cdn.yarvo.example"), false},
      {"https://app.yarvo.example", page("https", "app.yarvo.example.evil"), false},
      // No port in the pattern: only the default port.
      {"https://app.yarvo.example", page("https", "app.yarvo.example", "/", 8443), false},
      {"https://app.yarvo.example:443", page("https", "app.yarvo.example"), true},
      {"https://app.yarvo.example:8443", page("https", "app.yarvo.example", "/", 8443), true},
      {"https://app.yarvo.example:8443", page("https", "app.yarvo.example"), false},
      {"https://app.yarvo.example:*", page("https", "app.yarvo.example", "/", 8443), true},
      // Subdomains only, never the bare domain.
      {"https://*.yarvo.example", page("https", "app.yarvo.example"), true},
      {"https://*.yarvo.example", page("https", "x.cdn.yarvo.example", "/a", {}, "q", "h"), true},
      {"https://*.yarvo.example", page("https", "yarvo.example"), false},
      {"https://*.yarvo.example", page("https", "notyarvo.example"), false},
      // Host and scheme of the pattern are compared in lower case.
      {"HTTPS://App.Yarvo.Example", page("https", "app.yarvo.example"), true},
      // An explicit path, query or fragment narrows the pattern.
      {"https://app.yarvo.example/app/*", page("https", "app.yarvo.example", "/app/sim"), true},
      {"https://app.yarvo.example/app/*", page("https", "app.yarvo.example", "/other"), false},
      {"https://app.yarvo.example/app?x=1", page("https", "app.yarvo.example", "/app", {}, "x=1"), true},
      {"https://app.yarvo.example/app?x=1", page("https", "app.yarvo.example", "/app", {}, "x=2"), false},
      {"https://app.yarvo.example/app#f", page("https", "app.yarvo.example", "/app", {}, {}, "g"), false},
      {"https://app.yarvo.example?", page("https", "app.yarvo.example", "/p", {}, "any"), true},
      {"https://[::1]:8443", page("https", "[::1]", "/", 8443), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(url_pattern(c.pattern).matches(c.url), c.matches)
        << c.pattern << " vs " << c.url.scheme << "://" << c.url.host.value_or("") << c.url.path;
  }
}

// The sources lack a scheme or host, have a port that is not a number, name a user, leave a
// bracket open, or use syntax beyond the star, such as ":id", "(a|b)" and "{app,cdn}". Refusing
// them at compile time keeps such text from being matched literally, which would give a grant
// another meaning than its writer expects.
TEST(UrlPatternTest, RefusesWhatItCannotCompile) {
  for (const char* source :
       {"app.yarvo.example", "://app.yarvo.example", "https://", "https://:8443",
        "https://app.yarvo.example:port", "https://user@app.yarvo.example", "https://app.yarvo.example/:id",
        "https://app.yarvo.example/(a|b)", "https://{app,cdn}.yarvo.example", "https://[::1"}) {
    EXPECT_FALSE(UrlPattern::compile(source).ok()) << source;
  }
}

// The grants as the configuration gives them: the standard grant (local pages
// and three origins, three window patterns) and the game grant (the service
// host only, no private windows).
AccessTable sample_table() {
  const auto windows = labels({"main", "yarvo-battle-*", "private-*"});
  // An entry with no URL pattern in its last field covers local pages; one with a pattern covers
  // the remote pages it matches. Local pages therefore depend on the first entry alone. The others
  // overlap, since the app and cdn hosts also fit the wildcard, and one matching entry is enough.
  std::vector<AccessEntry> standard = {
      {std::nullopt, windows, {}, std::nullopt},
      {std::nullopt, windows, {}, url_pattern("https://app.yarvo.example")},
      {std::nullopt, windows, {}, url_pattern("https://cdn.yarvo.example")},
      {std::nullopt, windows, {}, url_pattern("https://*.yarvo.example")},
  };
  // With no entry for local pages, yarvo_game_launch is refused from "main" on a local page
  // although that window is listed.
  std::vector<AccessEntry> game = {
      {std::nullopt, labels({"main", "yarvo-battle-*"}), {}, url_pattern("https://app.yarvo.example")},
  };
  AccessTable table;
  table.allowed["tts_available"] = standard;
  table.allowed["plugin:window|title"] = standard;
  table.allowed["yarvo_game_launch"] = game;
  // The empty window list matches no window, so this key can be admitted through the webview label
  // alone.
  table.allowed["by_webview"] = {{std::nullopt, {}, labels({"inner-*"}), std::nullopt}};
  return table;
}

struct CallCase {
  const char* key;
  const char* window;
  std::optional<Url> url;  // nullopt: a local page
  bool admitted;
};

// The call site points at the Url inside c, so c must live until check_access returns. A temporary
// CallCase in the caller's expression does.
std::optional<std::string> check(const AccessTable& table, const CallCase& c, const char* webview = "") {
  CallSite site;
  site.key = c.key;
  site.window_label = c.window;
  // A non-empty webview argument is used as given; otherwise the window's label serves for both.
  site.webview_label = *webview ? webview : c.window;
  site.local_page = !c.url.has_value();
  // Both fields come from the same optional, so here page is null exactly when the call is local.
  site.page = c.url ? &*c.url : nullptr;
  return check_access(table, site);
}

// A key must be in the table, and a single entry must match both label and page. "private-1" on
// deep.sub.yarvo.example reaches tts_available through the wildcard origin, yet yarvo_game_launch
// refuses that window even on the app host, because its list has no "private-*". Keys and labels
// are compared as written, so "Main" and a key with a trailing space fail.
TEST(CheckAccess, AdmitsByKeyWindowAndPage) {
  const AccessTable table = sample_table();
  const Url service = page("https", "app.yarvo.example", "/app/simulation", {}, "standalone=1", "x");
  const std::vector<CallCase> cases = {
      {"tts_available", "main", service, true},
      {"tts_available", "main", std::nullopt, true},
      {"tts_available", "private-1", page("https", "deep.sub.yarvo.example"), true},
      {"tts_available", "private-1", page("https", "yarvo.example"), false},
      {"tts_available", "private-1", page("http", "app.yarvo.example"), false},
      {"tts_available", "main", page("https", "other.example"), false},
      {"tts_available", "splash", std::nullopt, false},
      {"tts_available", "Main", service, false},
      {"tts_available", "yarvo-battle-", service, true},
      {"tts_available", "yarvo-battle", service, false},
      {"yarvo-game", "main", service, false},
      {"TTS_AVAILABLE", "main", service, false},
      {"tts_available ", "main", service, false},
      {"yarvo_game_launch", "main", service, true},
      {"yarvo_game_launch", "yarvo-battle-7", service, true},
      {"yarvo_game_launch", "main", page("https", "cdn.yarvo.example"), false},
      {"yarvo_game_launch", "main", std::nullopt, false},
      {"yarvo_game_launch", "private-1", service, false},
      {"plugin:window|title", "yarvo-battle-x", page("https", "cdn.yarvo.example"), true},
      {"plugin:window|set_title", "main", service, false},
      {"status", "main", service, false},
  };
  for (const CallCase& c : cases) {
    const auto refusal = check(table, c);
    if (c.admitted) {
      EXPECT_FALSE(refusal) << c.key << " from " << c.window << ": " << refusal.value_or("");
    } else {
      ASSERT_TRUE(refusal) << c.key << " from " << c.window;
      // The text is the same whether the key, the window or the page did not match, and it repeats
      // the key exactly as it was sent.
      EXPECT_EQ(*refusal, std::string("Command ") + c.key + " not allowed by ACL");
    }
  }
}

// The parser's normalising shows here: the upper-case host and ":443" are reduced before the check
// sees them. User information plays no part in the match, while a trailing dot makes a different
// host, and 8443 is not the default port that the patterns imply.
TEST(CheckAccess, AddressesAsTheUrlParserGivesThem) {
  const AccessTable table = sample_table();
  struct Case {
    const char* address;
    bool admitted;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"https://APP.yarvo.example:443/app/simulation?standalone=1#top", true},
           {"https://app.yarvo.example:8443/", false},
           {"https://app.yarvo.example./", false},
           {"https://user:pw@app.yarvo.example/", true},
           {"https://yarvo.example/", false},
           {"http://app.yarvo.example/", false},
           {"https://app.yarvo.example.evil.test/", false},
       }) {
    const auto url = parse_url(c.address);
    ASSERT_TRUE(url) << c.address;
    // check() does not read the last field of the CallCase, which is filled only to complete it.
    // The negation turns "has a refusal" into "admitted".
    EXPECT_EQ(!check(table, {"tts_available", "main", *url, c.admitted}).has_value(), c.admitted)
        << c.address;
  }
}

TEST(CheckAccess, RemoteCallWithoutAddressIsRefused) {
  // A web view that has committed nothing yet has no address to judge.
  CallSite site;
  site.key = "tts_available";
  site.window_label = "main";
  // The key and window are both granted, so the missing page alone must cause the refusal, and the
  // check has to cope with the null pointer.
  site.local_page = false;
  site.page = nullptr;
  EXPECT_EQ(check_access(sample_table(), site), "Command tts_available not allowed by ACL");
}

TEST(CheckAccess, WebviewPatternsAdmitWhenWindowDoesNot) {
  const AccessTable table = sample_table();
  // The two calls swap the labels "w" and "inner-1". The second is refused because a webview
  // pattern is not tried on the window's label.
  EXPECT_FALSE(check(table, {"by_webview", "w", std::nullopt, true}, "inner-1"));
  EXPECT_TRUE(check(table, {"by_webview", "inner-1", std::nullopt, false}, "w"));
}

TEST(CheckAccess, DeniedEntryWinsOverGrant) {
  AccessTable table = sample_table();
  // The standard grant would admit "private-1" on a local page, so its refusal can only come from
  // this entry. "main" is not named here and keeps its grant.
  table.denied["tts_available"] = {{std::nullopt, labels({"private-*"}), {}, std::nullopt}};
  EXPECT_FALSE(check(table, {"tts_available", "main", std::nullopt, true}));
  EXPECT_EQ(check(table, {"tts_available", "private-1", std::nullopt, false}),
            "Command tts_available not allowed by ACL");
}

TEST(CheckAccess, WithoutAppManifestLocalShellCommandsSkipTheCheck) {
  AccessTable table = sample_table();
  // The sample table has this flag on, which is why a local call to tts_available from "splash" is
  // refused there. With it off, a key that has no entry passes from that same window.
  table.has_app_manifest = false;
  EXPECT_FALSE(check(table, {"anything", "splash", std::nullopt, true}));
  // Platform commands and remote pages are still judged.
  EXPECT_TRUE(check(table, {"plugin:window|close", "main", std::nullopt, false}));
  // The page's host is one the table grants, but "anything" has no entry, so the remote call fails
  // on its key.
  EXPECT_TRUE(check(table, {"anything", "main", page("https", "app.yarvo.example"), false}));
}

}  // namespace
}  // namespace yarvo::shell
