/*
 * Feeds JSON text to read_manifest and compares either the manifest it builds or the complete
 * fault text with line and column. Builders wrap a pack or file body in a fixed frame, so the
 * columns in the fault table depend on the length of that frame. Accepted documents cover the
 * object form, the array form, defaults, unknown keys and repeated pack names. Faults run as one
 * named test for each row of a parameter table.
 */
#include <gtest/gtest.h>

#include <string>

#include "game-client/src/manifest/manifest.h"

namespace yarvo::game {
namespace {

const std::string kHash(64, 'a');

// A manifest around one pack "base" whose body is given.
std::string with_pack(const std::string& pack) {
  // The text before the pack body is 69 characters long, so a body starts at column 70. Changing
  // the product, the version or a key here shifts the expected columns in the fault table.
  return R"({"schema":1,"product":"yarvo-battle","version":"1.0","packs":{"base":)" + pack + "}}";
}

// Adds ten characters in front of the file, which therefore starts at column 80. In a file that
// opens with {"path":"a","size": the size value starts at column 99.
std::string with_file(const std::string& file) { return with_pack(R"({"files":[)" + file + "]}"); }

// An accepted document gives an empty string, which matches no row of the table, so a fault that
// goes unnoticed still fails its test.
std::string fault_of(const std::string& document) {
  auto manifest = read_manifest(document);
  return manifest ? "" : manifest.error().text();
}

TEST(ManifestReader, ReadsTheObjectFormWithDefaults) {
  // Spreads over several lines with blanks around it, which are skipped. The size of a.bin is the
  // largest 64-bit value; as a double it would be rounded up to 2^64.
  const std::string document = R"( {
    "schema": 1, "product": "yarvo-battle", "version": "2.3",
    "executable": {"linux": "bin/game", "windows": null},
    "packs": {
      "base": {},
      "hd": {"requires": ["base"], "planned": true, "files": [
        {"path": "a.bin", "size": 18446744073709551615, "sha256": ")" +
                               kHash + R"(", "exec": true,
         "url": "a.bin"},
        {"path": "b.bin", "size": 0, "sha256": ")" +
                               kHash + R"(", "parts": null}
      ]}
    }
  } )";
  auto manifest = read_manifest(document);
  ASSERT_TRUE(manifest) << manifest.error().text();
  EXPECT_EQ(manifest->schema, 1u);
  // A key that is left out and a key set to null both end as no value.
  EXPECT_EQ(manifest->executable, (Executables{std::nullopt, "bin/game", std::nullopt}));
  // An empty body is a complete pack: no requirements, not planned, no files.
  EXPECT_EQ(manifest->packs.at("base"), Pack{});
  const Pack& hd = manifest->packs.at("hd");
  // The JSON key is requires, the member is requirements.
  EXPECT_EQ(hd.requirements, std::vector<std::string>{"base"});
  EXPECT_TRUE(hd.planned);
  ASSERT_EQ(hd.files.size(), 2u);
  EXPECT_EQ(hd.files[0], (FileEntry{"a.bin", UINT64_MAX, kHash, true, "a.bin", std::nullopt}));
  // Without exec the flag is false, and neither the missing url nor the null parts is a fault.
  // Whether a file has a source is decided by plan_file, not by the reader.
  EXPECT_EQ(hd.files[1], (FileEntry{"b.bin", 0, kHash, false, std::nullopt, std::nullopt}));
}

TEST(ManifestReader, WithoutExecutableAllThreeAreNone) {
  auto manifest = read_manifest(with_pack("{}"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->executable, Executables{});
}

TEST(ManifestReader, SkipsUnknownKeysAtEveryLevel) {
  const std::string comment = R"("comment": {"deep": [1, {"x": null}], "more": "text"})";
  // The unknown key stands first in the manifest, the pack, the file, the part and the
  // executables, and its nested value must be skipped whole for the known keys after it to be
  // found. The reader also takes p as product and s as hash: it checks shape and type, and the
  // values are left to validate_manifest.
  const std::string document =
      "{" + comment + R"(,"schema":1,"product":"p","version":"v","packs":{"base":{)" + comment +
      R"(,"files":[{)" + comment + R"(,"path":"a","size":1,"sha256":"s",)" + R"("parts":[{)" + comment +
      R"(,"url":"u","size":1,"sha256":"s"}]}]}},)" + R"("executable":{)" + comment + "}}";
  auto manifest = read_manifest(document);
  ASSERT_TRUE(manifest) << manifest.error().text();
  EXPECT_EQ(manifest->packs.at("base").files.at(0).parts->at(0), (PartEntry{"u", 1, "s"}));
}

TEST(ManifestReader, ALaterPackOfTheSameNameReplacesTheEarlier) {
  auto manifest = read_manifest(
      R"({"schema":1,"product":"p","version":"v","packs":{"a":{"planned":true},"b":{},"a":{"requires":["b"]}}})");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->packs.size(), 2u);
  // The later body replaces the earlier one whole, so planned falls back to false instead of
  // staying true from the first. A repeated field inside a pack is a fault instead, as the table
  // below shows.
  EXPECT_EQ(manifest->packs.at("a"), (Pack{{"b"}, false, {}}));
}

TEST(ManifestReader, ReadsTheArrayForm) {
  // Values stand in member order instead of under keys. A file is path, size, sha256, exec, url,
  // parts, and a part is url, size, sha256. A pack list may stop early and the rest takes its
  // defaults, while files, parts and executables must be complete. The packs themselves are still
  // an object keyed by name.
  const std::string document = R"([1, "yarvo-battle", "v", [null, "bin/game", null], {
      "base": [],
      "extra": [["base"]],
      "hd": [["base"], false, [["a", 3, "s", false, null, [["u", 3, "s"]]]]]
  }])";
  auto manifest = read_manifest(document);
  ASSERT_TRUE(manifest) << manifest.error().text();
  EXPECT_EQ(manifest->executable.linux, "bin/game");
  EXPECT_EQ(manifest->packs.at("base"), Pack{});
  EXPECT_EQ(manifest->packs.at("extra"), (Pack{{"base"}, false, {}}));
  EXPECT_EQ(manifest->packs.at("hd").files.at(0).parts->at(0), (PartEntry{"u", 3, "s"}));
}

struct FaultCase {
  const char* name;
  std::string document;
  std::string fault;  // the whole text, position included
};

class ManifestFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ManifestFaults, AreDescribedWithTheirPosition) {
  EXPECT_EQ(fault_of(GetParam().document), GetParam().fault);
}

// 40 characters, so what follows starts at column 41. For "executable":null the key and its colon
// take 13 and null takes 4, which puts the fault at column 57.
const std::string kHead = R"({"schema":1,"product":"p","version":"v",)";

INSTANTIATE_TEST_SUITE_P(
    Table, ManifestFaults,
    ::testing::Values(
        FaultCase{"executable_null", kHead + R"("executable":null,"packs":{}})",
                  "invalid type: null, expected struct Executables at line 1 column 57"},
        FaultCase{"duplicate_field", R"({"schema":1,"schema":1})",
                  "duplicate field `schema` at line 1 column 21"},
        FaultCase{"duplicate_in_pack", kHead + R"("packs":{"a":{"planned":true,"planned":false}}})",
                  "duplicate field `planned` at line 1 column 79"},
        FaultCase{"missing_packs", R"({"schema":1,"product":"p","version":"v"})",
                  "missing field `packs` at line 1 column 40"},
        FaultCase{"missing_sha256", with_file(R"({"path":"a","size":1})"),
                  "missing field `sha256` at line 1 column 100"},
        FaultCase{"size_fraction", with_file(R"({"path":"a","size":1.0,"sha256":"s"})"),
                  "invalid type: floating point `1.0`, expected u64 at line 1 column 101"},
        FaultCase{"size_negative", with_file(R"({"path":"a","size":-1,"sha256":"s"})"),
                  "invalid value: integer `-1`, expected u64 at line 1 column 100"},
        FaultCase{"size_exponent", with_file(R"({"path":"a","size":1e3,"sha256":"s"})"),
                  "invalid type: floating point `1e3`, expected u64 at line 1 column 101"},
        FaultCase{"size_too_big", with_file(R"({"path":"a","size":18446744073709551616,"sha256":"s"})"),
                  "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 118"},
        FaultCase{"schema_too_big", R"({"schema":4294967296})",
                  "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
        FaultCase{"size_as_text", with_file(R"({"path":"a","size":"1","sha256":"s"})"),
                  "invalid type: string \"1\", expected u64 at line 1 column 101"},
        FaultCase{"exec_as_number", with_file(R"({"path":"a","size":1,"sha256":"s","exec":1})"),
                  "invalid type: integer `1`, expected a boolean at line 1 column 121"},
        FaultCase{"pack_as_text", with_pack(R"("x")"),
                  "invalid type: string \"x\", expected struct Pack at line 1 column 72"},
        FaultCase{"manifest_as_number", "7",
                  "invalid type: integer `7`, expected struct Manifest at line 1 column 1"},
        FaultCase{"packs_as_list", kHead + R"("packs":[]})",
                  "invalid type: sequence, expected a map at line 1 column 49"},
        FaultCase{"file_of_five", with_file(R"(["a", 1, "s", false, null])"),
                  "invalid length 5, expected struct FileEntry with 6 elements at line 1 column 105"},
        FaultCase{"part_of_two", with_file(R"({"path":"a","size":1,"sha256":"s","parts":[["u",1]]})"),
                  "invalid length 2, expected struct PartEntry with 3 elements at line 1 column 129"},
        FaultCase{"executables_of_two", kHead + R"("executable":[null,null],"packs":{}})",
                  "invalid length 2, expected struct Executables with 3 elements at line 1 column 64"},
        FaultCase{"manifest_of_four", R"([1,"p","v",[null,null,null]])",
                  "invalid length 4, expected struct Manifest with 5 elements at line 1 column 28"},
        FaultCase{"manifest_of_three", R"([1,"p","v"])",
                  "invalid length 3, expected struct Manifest with 5 elements at line 1 column 11"},
        FaultCase{"pack_of_four", with_pack(R"([[], false, [], 1])"),
                  "trailing characters at line 1 column 85"},
        FaultCase{"trailing_text", with_pack("{}") + " x", "trailing characters at line 1 column 75"},
        FaultCase{"cut_off", with_pack("{}").substr(0, 40), "EOF while parsing a string at line 1 column 40"},
        FaultCase{"bad_syntax", kHead + R"("packs":{,}})", "key must be a string at line 1 column 50"},
        FaultCase{"bad_escape", R"({"schema":1,"product":"\q"})", "invalid escape at line 1 column 25"},
        FaultCase{"line_and_column", "{\n  \"schema\": 1,\n  \"schema\": 2\n}",
                  "duplicate field `schema` at line 3 column 11"},
        FaultCase{"nesting_limit_in_a_skipped_value",
                  "{\"x\":" + std::string(200, '[') + std::string(200, ']') + "}",
                  "recursion limit exceeded at line 1 column 133"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace yarvo::game
