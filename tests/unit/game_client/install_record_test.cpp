/*
 * Pins down the text of an install record and how it is read and stored. The first tests compare
 * the formatter's output byte by byte and feed variants of the text to the parser; the last ones
 * go through a real folder, where a record is written under a temporary name and then renamed into
 * place. A change of format, even of its spacing, breaks these tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "game-client/src/install/record.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"

namespace yarvo::game {
namespace {

const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

using yarvo::testing::read_file;

TEST(InstallRecordFormat, IsBytePrecise) {
  Record record;
  record.version = "1.2";
  record.executable = "bin/g\xC3\xA4me";
  record.packs = {"base", "hd"};
  // The paths are given out of order and the map sorts them, so "a.bin" comes first in the text.
  // Quotes and the newline are escaped, while the UTF-8 bytes in the executable's name go out as
  // they are.
  record.files = {{"b/\"q\"\n", RecFile{7, kHashB}}, {"a.bin", RecFile{0, kHashA}}};
  record.installed_at = 1700000000;
  const std::string expected =
      "{\n"
      "  \"schema\": 1,\n"
      "  \"product\": \"yarvo-battle\",\n"
      "  \"version\": \"1.2\",\n"
      "  \"executable\": \"bin/g\xC3\xA4me\",\n"
      "  \"packs\": [\n"
      "    \"base\",\n"
      "    \"hd\"\n"
      "  ],\n"
      "  \"files\": {\n"
      "    \"a.bin\": {\n"
      "      \"size\": 0,\n"
      "      \"sha256\": \"" +
      kHashA +
      "\"\n"
      "    },\n"
      "    \"b/\\\"q\\\"\\n\": {\n"
      "      \"size\": 7,\n"
      "      \"sha256\": \"" +
      kHashB +
      "\"\n"
      "    }\n"
      "  },\n"
      "  \"installed_at\": 1700000000\n"
      "}";
  EXPECT_EQ(format_install_record(record), expected);
  EXPECT_EQ(parse_install_record(expected), record);
}

TEST(InstallRecordFormat, EmptyListsAndNoExecutable) {
  Record record;
  record.version = "v";
  // An unset executable is written as null rather than left out, and empty lists stay on one line.
  EXPECT_EQ(format_install_record(record),
            "{\n  \"schema\": 1,\n  \"product\": \"yarvo-battle\",\n  \"version\": \"v\",\n"
            "  \"executable\": null,\n  \"packs\": [],\n  \"files\": {},\n  \"installed_at\": 0\n}");
}

// Written without spaces, because the replacements in the table look for exact pieces of this
// text.
const std::string kGood = R"({"schema":1,"product":"yarvo-battle","version":"v","executable":"bin/x",)"
                          R"("packs":["base"],"files":{"a":{"size":1,"sha256":"s"}},"installed_at":5})";

TEST(InstallRecordReader, Table) {
  // Changes the first match only. The piece must occur in kGood: otherwise find gives npos and
  // replace throws std::out_of_range.
  auto replaced = [](std::string from, std::string to) {
    std::string text = kGood;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    bool readable;
  };
  // The array form goes by position, so its six-value variant, which drops the null executable,
  // does not read, whereas the object form may leave that key out. A repeated top-level key is
  // refused, while an unknown one is skipped with its nested value. Cutting 10 characters ends the
  // text inside the key "installed_at".
  const std::vector<Case> cases = {
      {"good", kGood, true},
      {"schema_2", replaced("\"schema\":1", "\"schema\":2"), false},
      {"other_product", replaced("yarvo-battle", "other"), false},
      {"no_installed_at", replaced(",\"installed_at\":5", ""), false},
      {"installed_at_fraction", replaced("\"installed_at\":5", "\"installed_at\":1.5"), false},
      {"no_executable", replaced("\"executable\":\"bin/x\",", ""), true},
      {"unknown_key", replaced("\"version\"", "\"note\":{\"x\":[1]},\"version\""), true},
      {"duplicate_key", replaced("\"version\":\"v\"", "\"version\":\"v\",\"version\":\"w\""), false},
      {"cut_off", kGood.substr(0, kGood.size() - 10), false},
      {"text_after", kGood + "x", false},
      {"white_space_after", kGood + " \n\t", true},
      {"empty", "", false},
      {"array_form", R"([1,"yarvo-battle","v",null,[],{"a":[1,"s"]},5])", true},
      {"array_form_short", R"([1,"yarvo-battle","v",[],{},5])", false},
      {"negative_size", replaced("\"size\":1", "\"size\":-1"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_install_record(c.text).has_value(), c.readable) << c.name;
}

TEST(InstallRecordReader, KeepsTheLaterOfTwoEntriesForOnePathAndDropsUnknownKeys) {
  auto record = parse_install_record(
      R"({"schema":1,"product":"yarvo-battle","version":"v","executable":null,"packs":[],"note":1,)"
      R"("files":{"a":{"size":1,"sha256":"x"},"a":{"size":2,"sha256":"y"}},"installed_at":5})");
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->executable);
  // The extra parentheses keep the commas in the template arguments and braces from splitting the
  // macro's arguments.
  EXPECT_EQ(record->files, (std::map<std::string, RecFile>{{"a", RecFile{2, "y"}}}));
  EXPECT_EQ(format_install_record(*record).find("note"), std::string::npos);
  EXPECT_NE(format_install_record(*record).find("\"executable\": null"), std::string::npos);
}

TEST(InstallRecordFile, WritesAtomicallyAndReadsBack) {
  const auto folder = testing::make_temp_dir("record");
  EXPECT_FALSE(read_install_record(folder));
  Record record;
  record.version = "9";
  record.files["x"] = RecFile{3, kHashA};
  ASSERT_TRUE(write_install_record(folder, record));
  EXPECT_EQ(read_install_record(folder), record);
  EXPECT_FALSE(std::filesystem::exists(folder / "installed.json.tmp"));

  // A leftover temporary file from an earlier failure is emptied and reused.
  std::ofstream(folder / "installed.json.tmp") << std::string(10000, 'z');
  // The new time makes this text differ from the first write's, so the comparison below cannot
  // pass on the old file.
  record.installed_at = 42;
  ASSERT_TRUE(write_install_record(folder, record));
  EXPECT_EQ(read_file(folder / "installed.json"), format_install_record(record));
}

TEST(InstallRecordFile, WriteFailuresNameTheirStep) {
  const auto folder = testing::make_temp_dir("record-fail");
  // The writer does not create the folder: a missing one is an error.
  auto missing = write_install_record(folder / "absent", Record{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), game_error("io", "write record: No such file or directory (os error 2)"));

  // A full disk, through the temporary name pointing at /dev/full.
  std::filesystem::create_symlink("/dev/full", folder / "installed.json.tmp");
  // The write follows the link, and /dev/full fails it with ENOSPC, which gets the code
  // "disk-full" instead of "io".
  auto full = write_install_record(folder, Record{});
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), game_error("disk-full", "write record: No space left on device (os error 28)"));
  // Removes the link, not the device; left in place, it would make the next write fail before the
  // rename.
  std::filesystem::remove(folder / "installed.json.tmp");

  // The record's name taken by a folder that is not empty: the rename fails.
  std::filesystem::create_directories(folder / "installed.json" / "inside");
  auto place = write_install_record(folder, Record{});
  ASSERT_FALSE(place);
  EXPECT_EQ(place.error().code, "io");
  EXPECT_TRUE(place.error().message.starts_with("place record: ")) << place.error().message;
}

}  // namespace
}  // namespace yarvo::game
