/*
 * Checks which pages may call the engine, given a gate flag, a panel address, a list of extra path
 * prefixes and a function that supplies the page's address. Most cases go through check() and
 * outcome(), which turn a result into "ok" or its JSON error text for a table to compare. The
 * remaining ones look at the parsed panel record and at the prefix normaliser directly.
 */
#include "engine-bridge/src/policy/engine_policy.h"

#include <gtest/gtest.h>

namespace yarvo::engine {
namespace {

constexpr std::string_view kPanel = "https://app.yarvo.example/app/simulation?standalone=1&sv=1.0.0.85";
// The error texts are compared whole, so the order of the keys and the wording are both part of
// what is tested.
const std::string kSignIn = R"({"code":"sign-in","message":"game client: sign in first"})";
const std::string kNoPanel = R"({"code":"no-panel","message":"game client: no panel address"})";
const std::string kNotAllowed =
    R"({"code":"not-allowed","message":"game client: this page may not call it"})";

// `page` is taken by value and copied into the lambda, so the callback owns its text. The panel
// and the extra prefixes are views and must outlive the call.
Result<PanelPolicy> check(std::string_view panel, std::string page, bool gate = true,
                          std::string_view extra = "") {
  return engine_policy_check({gate, panel, extra, [page] { return Result<std::string>(page); }});
}

std::string outcome(const Result<PanelPolicy>& result) { return result ? "ok" : result.error(); }

// With the gate off, a page that would pass still gets the sign-in error. A prefix matches at a
// segment border: /app/simulation/battle passes but /app/simulation2 does not. The host ignores
// case and :443 equals no port, while another scheme, host or port is refused. A literal ".." is
// refused even inside a name such as a..b.
TEST(EnginePolicy, GateComesFirstAndThePageDecides) {
  struct Case {
    const char* page;
    bool gate;
    // A reference can hold "ok" here because brace initialisation of an aggregate keeps the
    // temporary string alive as long as the array.
    const std::string& expected;
  } cases[] = {
      {"https://app.yarvo.example/app/simulation", false, kSignIn},
      {"https://app.yarvo.example/app/simulation", true, "ok"},
      {"https://app.yarvo.example/app/simulation/", true, "ok"},
      {"https://app.yarvo.example/app/simulation/battle?x=1#top", true, "ok"},
      {"https://APP.Yarvo.Example/app/simulation", true, "ok"},
      {"https://app.yarvo.example:443/app/simulation", true, "ok"},
      {"https://app.yarvo.example/app/simulation2", true, kNotAllowed},
      {"https://app.yarvo.example/app/simulationx/y", true, kNotAllowed},
      {"https://app.yarvo.example/app/sim", true, kNotAllowed},
      {"https://app.yarvo.example/app/simulation/..%2fadmin", true, kNotAllowed},
      {"https://app.yarvo.example/app/simulation/%2e%2e%2fadmin", true, "ok"},  // no literal ".."
      {"https://app.yarvo.example/app/simulation/a..b", true, kNotAllowed},
      {"https://app.yarvo.example:8443/app/simulation", true, kNotAllowed},
      {"http://app.yarvo.example/app/simulation", true, kNotAllowed},
      {"https://cdn.yarvo.example/app/simulation", true, kNotAllowed},
      {"https://app.yarvo.example.evil.example/app/simulation", true, kNotAllowed},
      {"yarvo-asset://localhost/app/simulation", true, kNotAllowed},
      {"not a url", true, kNotAllowed},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(check(kPanel, c.page, c.gate)), c.expected) << c.page;
}

// The page is the same good one throughout, so the panel address alone decides. Outer blanks are
// trimmed, but the scheme must be lower case and a path beyond "/" is required. A user name, an
// empty host, an underscore in the host or a bad port gives the same error as no panel. Port 65536
// is one past the largest, while "+443" reads as 443.
TEST(EnginePolicy, PanelAddressRules) {
  const std::string page = "https://app.yarvo.example/app/simulation";
  struct Case {
    const char* panel;
    const std::string& expected;
  } cases[] = {
      {"  https://app.yarvo.example/app/simulation  ", "ok"},
      {"https://app.yarvo.example/", kNoPanel},
      {"https://app.yarvo.example", kNoPanel},
      {"HTTPS://app.yarvo.example/app/simulation", kNoPanel},
      {"https://user@app.yarvo.example/app/simulation", kNoPanel},
      {"https://app.yarvo.example:/app/simulation", kNoPanel},
      {"https://app.yarvo.example:+/app/simulation", kNoPanel},
      {"https://app.yarvo.example:65536/app/simulation", kNoPanel},
      {"https://app_yarvo.example/app/simulation", kNoPanel},
      {"https:///app/simulation", kNoPanel},
      {"https://app.yarvo.example:+443/app/simulation", "ok"},
      {"https://app.yarvo.example/app/simulation/", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(check(c.panel, page)), c.expected) << c.panel;
}

TEST(EnginePolicy, RecordCarriesLowerHostPortAndPrefixes) {
  // The extras are split at commas and trimmed. "/extra/" loses its end slash, "/app/simulation"
  // is already there from the panel, "bad" lacks the leading slash and "/x?y" holds a query, so
  // two prefixes remain, the panel's first.
  auto record = panel_policy_record("https://App.Yarvo.Example:8443/app/simulation/?q",
                                    " /extra/ ,/app/simulation,bad,/x?y");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->scheme, "https");
  EXPECT_EQ(record->host, "app.yarvo.example");
  EXPECT_EQ(record->port, 8443);
  EXPECT_EQ(record->path_prefixes, (std::vector<std::string>{"/app/simulation", "/extra"}));
  // The default https port is stored as no port, which lets addresses with and without :443
  // compare equal.
  EXPECT_EQ(panel_policy_record("https://h:443/p", "")->port, std::nullopt);

  // With the port in the record, only pages on that port pass.
  EXPECT_EQ(outcome(check("https://app.yarvo.example:8443/app/simulation",
                          "https://app.yarvo.example:8443/app/simulation")),
            "ok");
  EXPECT_EQ(outcome(check("https://app.yarvo.example:8443/app/simulation",
                          "https://app.yarvo.example/app/simulation")),
            kNotAllowed);
  // Extra prefixes widen the pages admitted.
  EXPECT_EQ(outcome(check(kPanel, "https://app.yarvo.example/extra/p", true, "/extra")), "ok");
}

TEST(EnginePolicy, WindowFailureCarriesTheLayerText) {
  // The gate and the panel are both good here, so the error can come from nothing but the page
  // callback.
  auto result =
      engine_policy_check({true, kPanel, "", [] { return Result<std::string>(Err{"window not found"}); }});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), R"({"code":"window","message":"window not found"})");
}

// Blanks around the prefix and slashes at its end are dropped, so "/" has nothing left and is
// refused. A "..", "?", "#", "*" or inner blank refuses the whole prefix instead of being cut out.
TEST(NormalizePathPrefix, Table) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"/app/simulation", "/app/simulation"},
      {" /app/x// ", "/app/x"},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"app", std::nullopt},
      {"/a/../b", std::nullopt},
      {"/a?b", std::nullopt},
      {"/a#b", std::nullopt},
      {"/a*", std::nullopt},
      {"/a b", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_path_prefix(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace yarvo::engine
