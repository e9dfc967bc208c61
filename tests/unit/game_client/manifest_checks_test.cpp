/*
 * Checks the rules a manifest must pass before anything is downloaded, from single paths and
 * addresses up to whole manifests. Small builders make a policy, a file entry or a manifest. Most
 * tests then run a table of inputs through one function and compare the exact error code and
 * message, since both are part of what callers get. The later tests cover the order of packs, the
 * order in which the manifest rules apply, and the byte counts taken from a staging folder on
 * disk.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "game-client/src/manifest/checks.h"
#include "tests/support/environment.h"

namespace yarvo::game {
namespace {

// 64 lower-case hex digits, the form the sha256 check accepts. Two different values let a test
// tell parts apart or make a part disagree with its file.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

// Throws on a bad address, so a typing error in a test table ends that test with the text in
// question instead of reading an empty result.
Url must_parse(const std::string& text) {
  auto url = parse_url(text);
  if (!url) throw std::runtime_error("test address does not parse: " + text);
  return *url;
}

// One host, one path prefix, no plain http for loopback. The host also admits its subdomains, such
// as cdn.example.com, but not evilexample.com. The prefix ends in a slash, which is what keeps
// /downloadsx out.
AddressPolicy example_policy() { return AddressPolicy{{"example.com"}, {"/downloads/"}, false}; }

TEST(SafeRelativePath, Table) {
  // The length limit lies between the 240 and 241 character rows. Device names are refused in any
  // segment, in either case and with an extension, while com10 and console are ordinary names. The
  // bytes C2 85 are the UTF-8 form of a control character, unlike C3 A9, which is a letter. Two
  // literals are split in the middle because a hex escape would otherwise swallow the following b
  // as one more digit.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a/b.txt", true},
      {"bin/game", true},
      {".config/x", true},
      {"com10", true},
      {"console", true},
      {"a/b c", true},
      {"caf\xC3\xA9", true},
      {std::string(240, 'x'), true},
      {"", false},
      {"/a", false},
      {"a/", false},
      {"a//b", false},
      {"a/./b", false},
      {"a/../b", false},
      {"..", false},
      {"con", false},
      {"Con.txt", false},
      {"lpt1", false},
      {"com9.log", false},
      {"a/aux/b", false},
      {"NUL", false},
      {"name.", false},
      {"name ", false},
      {"a:b", false},
      {"a\\b", false},
      {"a*b", false},
      {"a?b", false},
      {"a|b", false},
      {"a\"b", false},
      {"a<b", false},
      {"a\tb", false},
      {"a\x7F"
       "b",
       false},
      {"a\xC2\x85"
       "b",
       false},
      {std::string(241, 'x'), false},
  };
  // The path is printed on a mismatch because the rows carry no name, and EXPECT lets the
  // remaining rows run.
  for (const auto& [path, safe] : cases) EXPECT_EQ(is_safe_relative_path(path), safe) << path;
}

TEST(DownloadAddress, Table) {
  AddressPolicy loopback = example_policy();
  loopback.allow_loopback_http = true;
  struct Case {
    AddressPolicy policy;
    std::string address;
    std::string error;  // empty when allowed
  };
  // Port 443 is the https default and passes, 8443 does not. An escaped slash or backslash in the
  // path is refused even when escaped twice: %252f decodes to %2f and then to a slash. An empty
  // host list admits no host at all.
  const std::vector<Case> cases = {
      {example_policy(), "https://example.com/downloads/a", ""},
      {example_policy(), "https://cdn.example.com/downloads/a?x=1", ""},
      {example_policy(), "https://example.com:443/downloads/a", ""},
      {example_policy(), "https://EXAMPLE.com/downloads/a", ""},
      {example_policy(), "https://example.com:8443/downloads/a",
       "only plain https addresses are allowed: https://example.com:8443/downloads/a"},
      {example_policy(), "http://example.com/downloads/a",
       "only plain https addresses are allowed: http://example.com/downloads/a"},
      {example_policy(), "https://evilexample.com/downloads/a", "host not allowed: evilexample.com"},
      {example_policy(), "https://user@example.com/downloads/a",
       "an address may not carry credentials or a fragment"},
      {example_policy(), "https://example.com/downloads/a#top",
       "an address may not carry credentials or a fragment"},
      {example_policy(), "https://example.com/other/a", "path not allowed: /other/a"},
      {example_policy(), "https://example.com/downloadsx", "path not allowed: /downloadsx"},
      // A server that decodes these before it maps the path would leave the
      // download folder; the query is not a path and is not looked at.
      {example_policy(), "https://example.com/downloads/..%2f..%2fapi/secret",
       "path not allowed: /downloads/..%2f..%2fapi/secret"},
      {example_policy(), "https://example.com/downloads/..%2F..%2Fapi",
       "path not allowed: /downloads/..%2F..%2Fapi"},
      {example_policy(), "https://example.com/downloads/..%5c..%5capi",
       "path not allowed: /downloads/..%5c..%5capi"},
      {example_policy(), "https://example.com/downloads/%2e%2E%2fapi",
       "path not allowed: /downloads/%2e%2E%2fapi"},
      // Decoded once more (a proxy before the server), these climb too.
      {example_policy(), "https://example.com/downloads/f/..%252f..%252Fx",
       "path not allowed: /downloads/f/..%252f..%252Fx"},
      {example_policy(), "https://example.com/downloads/f/..%255c..%255Cx",
       "path not allowed: /downloads/f/..%255c..%255Cx"},
      {example_policy(), "https://example.com/downloads/f/%252e%252e/x",
       "path not allowed: /downloads/f/%252e%252e/x"},
      {example_policy(), "https://example.com/downloads/f/.%252E/x",
       "path not allowed: /downloads/f/.%252E/x"},
      {example_policy(), "https://example.com/downloads/f/%2e%252e",
       "path not allowed: /downloads/f/%2e%252e"},
      // A "%2E" in a name is a dot and no more; the parser resolves the
      // ones that make up a dot segment.
      {example_policy(), "https://example.com/downloads/v1%2E2/part.bin", ""},
      {example_policy(), "https://example.com/downloads/a%2Eb", ""},
      {example_policy(), "https://example.com/downloads/%2e.x/%2E", ""},
      {example_policy(), "https://example.com/downloads/v1%252E2/part.bin", ""},
      {example_policy(), "https://example.com/downloads/f/%2e%2E/x", ""},
      {example_policy(), "https://example.com/downloads/%2e%2E/x", "path not allowed: /x"},
      {example_policy(), "https://example.com/downloads/a%20b%2", ""},
      {example_policy(), "https://example.com/downloads/a?next=..%2f..%2f", ""},
      {AddressPolicy{{}, {"/downloads/"}, false}, "https://example.com/downloads/a",
       "host not allowed: example.com"},
      {example_policy(), "http://localhost:8080/downloads/a",
       "only plain https addresses are allowed: http://localhost:8080/downloads/a"},
      {loopback, "http://localhost:8080/downloads/a", ""},
      {loopback, "http://127.0.0.1:9/downloads/a", ""},
      {loopback, "http://localhost:8080/other", "path not allowed: /other"},
      {loopback, "http://10.0.0.1/downloads/a",
       "only plain https addresses are allowed: http://10.0.0.1/downloads/a"},
  };
  for (const Case& c : cases) {
    // The address goes through the parser first, so the check sees the resolved path. For
    // /downloads/%2e%2E/x the parser has already climbed to /x, and that is the path the message
    // names.
    auto checked = check_download_address(c.policy, must_parse(c.address));
    if (c.error.empty()) {
      // The text after the arrows is evaluated only when the expectation fails, so the error is
      // not read from a success.
      EXPECT_TRUE(checked) << c.address << ": " << checked.error().message;
    } else {
      // ASSERT stops the test here, because the next statement reads an error that an accepted
      // address does not have.
      ASSERT_FALSE(checked) << c.address;
      EXPECT_EQ(checked.error(), game_error("url-refused", c.error));
    }
  }
}

TEST(DownloadAddress, PathWithDotSegmentsIsRefused) {
  // The parser resolves these; an address put together by hand may hold them.
  for (const char* path : {"/downloads/../etc", "/downloads/%2e%2E/etc", "/downloads/.%2e/etc",
                           "/downloads/a/%2E", "/downloads/%2e"}) {
    // Starts from an address that passes, then replaces the path behind the parser's back. Only
    // the check itself is left to notice the dot segments, including a lone %2e at the end.
    Url address = must_parse("https://example.com/downloads/a");
    address.path = path;
    EXPECT_EQ(check_download_address(example_policy(), address).error(),
              game_error("url-refused", std::string("path not allowed: ") + path));
  }
}

TEST(HostList, IsTrimmedLowerCasedAndWithoutEmptyEntries) {
  // Splitting at the commas gives four pieces, of which the blank second and the empty last are
  // dropped.
  EXPECT_EQ(parse_host_list(" Example.COM, ,cdn.example.net,"),
            (std::vector<std::string>{"example.com", "cdn.example.net"}));
}

// An entry without a url, so that parts is the one source given. The default hash is the one the
// single-part row relies on: its part carries kHashB and so disagrees with the file.
FileEntry file_with_parts(std::uint64_t size, std::vector<PartEntry> parts, std::string sha = kHashA) {
  return FileEntry{"data/f.bin", size, std::move(sha), false, std::nullopt, std::move(parts)};
}

TEST(PlanFile, Table) {
  const Url manifest = must_parse("https://example.com/downloads/v1/manifest.json");
  struct Case {
    const char* name;
    FileEntry file;
    std::string error;  // empty when planned
  };
  // An empty parts list counts as neither a source nor an absent one: it is refused alone, even
  // for a file of 0 bytes, and also next to a url. In the overflow row UINT64_MAX + 2 would wrap
  // round to 1 in 64 bits, so the sum must be guarded while it is built, before it is compared
  // with the file size of 6. The two parts of the last row give 2 + 4 = 6 and pass.
  const std::vector<Case> cases = {
      {"by_url", FileEntry{"a", 6, kHashA, false, "a.bin", std::nullopt}, ""},
      {"unsafe_path", FileEntry{"../a", 6, kHashA, false, "a.bin", std::nullopt}, "unsafe file path: ../a"},
      {"upper_case_hash", FileEntry{"a", 6, std::string(64, 'A'), false, "a.bin", std::nullopt},
       "bad sha256 for a"},
      {"short_hash", FileEntry{"a", 6, "abc", false, "a.bin", std::nullopt}, "bad sha256 for a"},
      {"neither", FileEntry{"a", 6, kHashA, false, std::nullopt, std::nullopt},
       "a: give either url or parts"},
      {"both", FileEntry{"a", 6, kHashA, false, "a.bin", std::vector<PartEntry>{{"p", 6, kHashA}}},
       "a: give either url or parts"},
      {"empty_parts", FileEntry{"a", 0, kHashA, false, std::nullopt, std::vector<PartEntry>{}},
       "a: give either url or parts"},
      {"url_and_empty_parts", FileEntry{"a", 0, kHashA, false, "a.bin", std::vector<PartEntry>{}},
       "a: give either url or parts"},
      {"bad_part_hash", file_with_parts(6, {{"p1", 6, "xyz"}}), "bad sha256 in a part of data/f.bin"},
      // The parser's own description of what is wrong.
      {"bad_part_url", file_with_parts(6, {{"https://exa mple.com/x", 6, kHashA}}),
       "bad url https://exa mple.com/x: invalid domain character"},
      {"bad_part_port", file_with_parts(6, {{"https://example.com:99999/x", 6, kHashA}}),
       "bad url https://example.com:99999/x: port number out of range"},
      {"sum_differs", file_with_parts(6, {{"p1", 2, kHashA}, {"p2", 3, kHashB}}),
       "data/f.bin: parts add up to 5 bytes, the file says 6"},
      {"overflow", file_with_parts(6, {{"p1", UINT64_MAX, kHashA}, {"p2", 2, kHashB}}), "size overflow"},
      {"single_part_other_hash", file_with_parts(6, {{"p1", 6, kHashB}}),
       "data/f.bin: single part and file disagree on sha256"},
      {"two_parts", file_with_parts(6, {{"p1", 2, kHashA}, {"p2", 4, kHashB}}), ""},
  };
  for (const Case& c : cases) {
    auto planned = plan_file(c.file, manifest, example_policy());
    if (c.error.empty()) {
      EXPECT_TRUE(planned) << c.name << ": " << planned.error().message;
    } else {
      ASSERT_FALSE(planned) << c.name;
      // Every refusal in this table shares one code. A part outside the policy has another and is
      // tested on its own below.
      EXPECT_EQ(planned.error().code, "manifest-invalid") << c.name;
      EXPECT_EQ(planned.error().message, c.error) << c.name;
    }
  }
}

TEST(PlanFile, ResolvesPartAddressesAgainstTheManifestInOrder) {
  const Url manifest = must_parse("https://example.com/downloads/v1/manifest.json");
  // Three ways to write an address: relative to the manifest's folder, from the root of its host,
  // and absolute. The last also shows that the planned text is the parsed form, with scheme and
  // host in lower case and the /./ gone.
  auto planned = plan_file(file_with_parts(6, {{"part-01.bin", 2, kHashA},
                                               {"/downloads/x", 2, kHashB},
                                               {"HTTPS://CDN.Example.com/downloads/v1/./y", 2, kHashA}}),
                           manifest, example_policy());
  ASSERT_TRUE(planned);
  EXPECT_EQ(*planned, (std::vector<PlannedPart>{{"https://example.com/downloads/v1/part-01.bin", 2, kHashA},
                                                {"https://example.com/downloads/x", 2, kHashB},
                                                {"https://cdn.example.com/downloads/v1/y", 2, kHashA}}));
}

TEST(PlanFile, APartOutsideThePolicyIsRefusedWithItsOwnCode) {
  const Url manifest = must_parse("https://example.com/downloads/m.json");
  auto planned =
      plan_file(FileEntry{"a", 1, kHashA, false, "/private/a", std::nullopt}, manifest, example_policy());
  // The path resolves onto the allowed host, so only the prefix rule can refuse it. The policy's
  // code comes through unchanged and is not turned into manifest-invalid.
  EXPECT_EQ(planned.error(), game_error("url-refused", "path not allowed: /private/a"));
}

// Fills in the schema and product that validation accepts, so a test states just its packs. The
// packs sit in a std::map and are therefore visited by name, not in the order written.
Manifest manifest_of(std::map<std::string, Pack> packs) {
  Manifest manifest;
  manifest.schema = 1;
  manifest.product = "yarvo-battle";
  manifest.version = "1.0.0";
  manifest.packs = std::move(packs);
  return manifest;
}

TEST(SelectPacks, PutsEveryPackAfterWhatItRequires) {
  // Pack a needs b and c, and b needs c as well. The walk yields c, b, a, with c listed once
  // although two packs ask for it.
  const Manifest manifest =
      manifest_of({{"a", Pack{{"b", "c"}, false, {}}}, {"b", Pack{{"c"}, false, {}}}, {"c", Pack{}}});
  EXPECT_EQ(*select_packs(manifest, "a"), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(*select_packs(manifest, "c"), (std::vector<std::string>{"c"}));
  EXPECT_EQ(select_packs(manifest, "zz").error(), game_error("pack-unknown", "no such pack: zz"));
}

TEST(SelectPacks, FindsCyclesAndUnknownRequirements) {
  // The message names the pack at which the walk closes the circle. Started at a it goes to b and
  // back to a; started at b it ends at b.
  const Manifest cycle = manifest_of({{"a", Pack{{"b"}, false, {}}}, {"b", Pack{{"a"}, false, {}}}});
  EXPECT_EQ(select_packs(cycle, "a").error(), game_error("manifest-invalid", "pack requirement cycle at a"));
  EXPECT_EQ(select_packs(cycle, "b").error(), game_error("manifest-invalid", "pack requirement cycle at b"));
  const Manifest dangling = manifest_of({{"a", Pack{{"ghost"}, false, {}}}});
  // The missing requirement is named, not the pack that asked for it, and the code is the same as
  // for an unknown pack chosen directly.
  EXPECT_EQ(select_packs(dangling, "a").error(), game_error("pack-unknown", "no such pack: ghost"));
}

TEST(ValidateManifest, RulesInTheirOrder) {
  const Url address = must_parse("https://example.com/downloads/m.json");
  // Joins code and text so that one comparison covers both. An empty string means the manifest was
  // accepted.
  auto message_of = [&](const Manifest& manifest) {
    auto checked = validate_manifest(manifest, address, example_policy());
    return checked ? std::string() : checked.error().code + ": " + checked.error().message;
  };
  // The accepted starting point. The cases below copy it and break one thing, or build a manifest
  // with a single flaw, so the message can only come from the rule meant.
  Manifest good =
      manifest_of({{"base", Pack{{}, false, {FileEntry{"a", 1, kHashA, false, "a", std::nullopt}}}}});
  EXPECT_EQ(message_of(good), "");

  Manifest m = good;
  m.schema = 2;
  EXPECT_EQ(message_of(m), "manifest-invalid: unsupported manifest (schema 2, product yarvo-battle)");
  m = good;
  m.product = "other";
  EXPECT_EQ(message_of(m), "manifest-invalid: unsupported manifest (schema 1, product other)");
  // Empty, one of 65 characters, one with a space and one with a slash.
  for (const std::string& version : std::vector<std::string>{"", std::string(65, '1'), "1.0 beta", "1/0"}) {
    m = good;
    m.version = version;
    EXPECT_EQ(message_of(m), "manifest-invalid: bad version") << version;
  }
  m = good;
  m.executable.linux = "/usr/bin/game";
  m.executable.windows = "C:\\game.exe";  // not ours to check
  EXPECT_EQ(message_of(m), "manifest-invalid: unsafe executable path: /usr/bin/game");
  // Alpha is reported although Zeta is written first, because the map puts it first.
  m = manifest_of({{"Zeta", Pack{}}, {"Alpha", Pack{}}});
  EXPECT_EQ(message_of(m), "manifest-invalid: bad pack name: Alpha");
  m = manifest_of({{std::string(33, 'a'), Pack{}}});
  EXPECT_EQ(message_of(m), "manifest-invalid: bad pack name: " + std::string(33, 'a'));
  // A pack that requires itself is caught by this rule and not reported as a cycle. Two packs that
  // require each other pass it, since both exist, and the later cycle search finds them.
  m = manifest_of({{"a", Pack{{"a"}, false, {}}}});
  EXPECT_EQ(message_of(m), "manifest-invalid: pack a requires unknown or itself: a");
  m = manifest_of({{"a", Pack{{"nope"}, false, {}}}});
  EXPECT_EQ(message_of(m), "manifest-invalid: pack a requires unknown or itself: nope");
  m = manifest_of({{"a", Pack{{"b"}, false, {}}}, {"b", Pack{{"a"}, false, {}}}});
  EXPECT_EQ(message_of(m), "manifest-invalid: pack requirement cycle at a");
  // The trailing {} gives an optional without a value, not an empty list, so the entry has exactly
  // one source and gets as far as the host check.
  m = manifest_of(
      {{"a", Pack{{}, false, {FileEntry{"x", 1, kHashA, false, "https://other.org/downloads/x", {}}}}}});
  EXPECT_EQ(message_of(m), "url-refused: host not allowed: other.org");
}

TEST(ValidateManifest, CountsFilesOverAllPacks) {
  const Url address = must_parse("https://example.com/downloads/m.json");
  const FileEntry file{"a", 0, kHashA, false, "a", std::nullopt};
  // Passing a small limit keeps the test from building the real number of entries. Three files in
  // each pack reach it exactly, which is still allowed.
  constexpr std::size_t limit = 6;
  Manifest manifest = manifest_of({{"a", Pack{{}, false, std::vector<FileEntry>(limit / 2, file)}},
                                   {"b", Pack{{}, false, std::vector<FileEntry>(limit / 2, file)}}});
  EXPECT_TRUE(validate_manifest(manifest, address, example_policy(), limit));
  // Pack b now has four files, seven in all, though neither pack alone is over the limit.
  manifest.packs["b"].files.push_back(file);
  EXPECT_EQ(validate_manifest(manifest, address, example_policy(), limit).error(),
            game_error("manifest-invalid", "too many files"));
  // The count is checked before the file that passes the limit: a bad one
  // beyond it is never looked at.
  manifest.packs["b"].files.back().url = "https://other.org/downloads/x";
  EXPECT_EQ(validate_manifest(manifest, address, example_policy(), limit).error(),
            game_error("manifest-invalid", "too many files"));
  // Without a limit given the real one holds, and seven files are far below it.
  EXPECT_EQ(validate_manifest(manifest, address, example_policy()).error(),
            game_error("url-refused", "host not allowed: other.org"));
  EXPECT_EQ(kMaxManifestFiles, 200'000u);
}

TEST(PlanBytes, TotalAndWhatIsAlreadyStaged) {
  const auto staging = testing::make_temp_dir("plan-bytes");
  const std::string hash_c(64, 'c'), hash_d(64, 'd');
  // The file entries stay empty because the byte counts come from the parts: 10 + 20 + 30 + 5 =
  // 65.
  const Plan plan = {
      PlannedFile{FileEntry{}, {{"u1", 10, kHashA}, {"u2", 20, kHashB}}},
      PlannedFile{FileEntry{}, {{"u3", 30, hash_c}, {"u4", 5, hash_d}}},
  };
  EXPECT_EQ(plan_total_bytes(plan), 65u);
  // One byte on disk, yet the part counts as 10: for a finished part the size comes from the plan.
  // Each temporary stream closes at the end of its statement, so the bytes are on disk before they
  // are counted.
  std::ofstream(staging / (kHashA + ".ok")) << "x";            // counts in full
  std::ofstream(staging / (kHashB + ".part")) << "12345";      // counts its length
  std::ofstream(staging / (hash_d + ".part")) << "123456789";  // longer than the part: its size
  // In plan order: finished, partly there, no file at all, and capped at the part's size.
  EXPECT_EQ(plan_present_bytes(staging, plan), 10u + 5u + 0u + 5u);
}

TEST(HexLower, WritesTwoLowerCaseDigitsPerByte) {
  // The first two bytes need a leading zero, and the last two have the top bit set, which must not
  // spill over into extra digits.
  const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(hex_lower(bytes), "000fa0ff");
}

}  // namespace
}  // namespace yarvo::game
