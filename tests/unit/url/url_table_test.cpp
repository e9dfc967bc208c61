// The web-platform URL tables (tests/unit/url/data) run against support/url.
// Each table is one test that reports every entry it gets wrong, so that a
// regression shows all its rows at once and ctest stays one process per table.

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <optional>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/url.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"

namespace yarvo {
namespace {

Json load_table(const std::string& name) {
  const std::string text = testing::read_file(testing::source_dir() / "tests/unit/url/data" / name);
  Json table = Json::parse(text);
  EXPECT_TRUE(table.is_array()) << name;
  return table;
}

std::string shown(const std::string& text) { return Json(text).dump(); }

// The attributes a page reads from a URL object, as the table names them.
Json attributes_of(const Url& url) {
  const std::string hostname = url.host.value_or("");
  const std::string port = url.port ? std::to_string(*url.port) : "";
  const bool has_query = url.query && !url.query->empty();
  const bool has_fragment = url.fragment && !url.fragment->empty();
  return Json{
      {"href", url.href()},
      {"origin", url.origin()},
      {"protocol", url.scheme + ":"},
      {"username", url.username},
      {"password", url.password},
      {"host", port.empty() ? hostname : hostname + ":" + port},
      {"hostname", hostname},
      {"port", port},
      {"pathname", url.path},
      {"search", has_query ? "?" + *url.query : ""},
      {"hash", has_fragment ? "#" + *url.fragment : ""},
  };
}

// What is wrong with one row, or nothing. `searchParams` belongs to the
// URLSearchParams class, which the shell has no counterpart of; its `search`
// is checked. `relativeTo` only serves the table's other users.
std::optional<std::string> check_url_row(const Json& row) {
  const std::string input = row["input"];
  const bool failure_expected = row.value("failure", false);
  std::optional<Url> base;
  if (!row["base"].is_null()) {
    base = parse_url(row["base"].get<std::string>());
    if (!base) {
      if (failure_expected) return std::nullopt;  // a refused base fails the whole parse
      return "its base " + shown(row["base"]) + " is refused";
    }
  }
  Result<Url> url = parse_url_checked(input, base ? &*base : nullptr);
  if (failure_expected) {
    if (url) return "parsed as " + shown(url->href()) + ", expected a failure";
    return std::nullopt;
  }
  if (!url) return "refused (" + url.error() + "), expected " + shown(row["href"]);
  const Json ours = attributes_of(*url);
  std::string wrong;
  for (const auto& [name, value] : ours.items()) {
    if (!row.contains(name)) continue;  // rows leave out origin where it is the implementation's choice
    if (row[name] != value) wrong += "\n    " + name + ": " + value.dump() + ", expected " + row[name].dump();
  }
  if (!wrong.empty()) return wrong;
  // The serialisation reads back as itself.
  auto again = parse_url(url->href());
  if (!again || again->href() != url->href()) return "its href " + shown(url->href()) + " does not read back";
  return std::nullopt;
}

TEST(urlTables, UrlTestData) {
  const Json table = load_table("urltestdata.json");
  std::size_t rows = 0;
  std::size_t failing = 0;
  for (const Json& entry : table) {
    if (entry.is_string()) continue;  // a section comment
    ++rows;
    if (auto wrong = check_url_row(entry)) {
      ++failing;
      std::string base = entry["base"].is_null() ? "" : " against " + entry["base"].dump();
      ADD_FAILURE() << "input " << entry["input"].dump() << base << ": " << *wrong;
    }
  }
  EXPECT_GT(rows, 0u);
  EXPECT_EQ(failing, 0u) << failing << " of " << rows << " rows fail";
}

// Entries whose answer changed with the IDNA mapping table of Unicode 15.1:
// capital sharp s now maps to sharp s, and some code points that were
// disallowed are now mapped or ignored. ICU carries the table of its own
// Unicode version, and the web view runs on the same ICU, so on an older ICU
// both give the older answer (nullopt: refused). These are held to that
// answer until ICU brings Unicode 15.1; from then on the table holds for them.
struct OlderIdnaAnswer {
  std::string input;
  std::optional<std::string> output;
};
const std::vector<OlderIdnaAnswer> kBeforeUnicode15_1 = {
    {"\u1E9E.com", "ss.com"},
    {"\u1E9E.foo.com", "ss.foo.com"},
    {"\u04C0.com", std::nullopt},
    {"\U0002F868.com", std::nullopt},
    {"\u2183.com", std::nullopt},
    {"look\u180Eout.net", std::nullopt},
    {"look\u206Bout.net", std::nullopt},
};

bool icu_has_unicode_15_1() {
  UVersionInfo version;
  u_getUnicodeVersion(version);
  return version[0] > 15 || (version[0] == 15 && version[1] >= 1);
}

// Domain to ASCII as a page meets it: the entry as the host of an https
// address, which gives the output as host and in the href, or fails.
TEST(urlTables, DomainToAscii) {
  const Json table = load_table("toascii.json");
  const bool current_unicode = icu_has_unicode_15_1();
  std::size_t rows = 0;
  std::size_t older_answers = 0;
  std::size_t failing = 0;
  for (const Json& entry : table) {
    if (entry.is_string()) continue;
    ++rows;
    const std::string input = entry["input"];
    std::optional<std::string> expected;
    if (!entry["output"].is_null()) expected = entry["output"].get<std::string>();
    for (const OlderIdnaAnswer& older : kBeforeUnicode15_1) {
      if (older.input != input) continue;
      ++older_answers;
      if (!current_unicode) expected = older.output;
    }
    Result<Url> url = parse_url_checked("https://" + input + "/x");
    std::optional<std::string> wrong;
    if (!expected) {
      if (url) wrong = "gave " + shown(*url->host) + ", expected a failure";
    } else if (!url) {
      wrong = "refused (" + url.error() + "), expected " + shown(*expected);
    } else if (url->host != *expected || url->path != "/x" || url->href() != "https://" + *expected + "/x") {
      wrong = "gave " + shown(url->href()) + ", expected " + shown("https://" + *expected + "/x");
    }
    if (wrong) {
      ++failing;
      ADD_FAILURE() << "domain " << entry["input"].dump() << ": " << *wrong;
    }
  }
  EXPECT_GT(rows, 0u);
  EXPECT_EQ(older_answers, kBeforeUnicode15_1.size()) << "an entry of the older answers is not in the table";
  EXPECT_EQ(failing, 0u) << failing << " of " << rows << " entries fail";
}

}  // namespace
}  // namespace yarvo
