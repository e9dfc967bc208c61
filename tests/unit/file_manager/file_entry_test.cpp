/*
 * Checks how a path becomes a JSON entry, how entries are sorted and lower-cased, and how a free
 * target name is found. The entry and free-name tests put real files, folders and links in a
 * temporary folder, since modes, link targets and times have to come from the file system.
 * Expected values are written out in tables, except for a link's size and the birth time, which
 * are read from the file system by a second route and compared.
 */
#include "src/file_manager/file_entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "src/file_manager/unicode_case.h"
#include "tests/support/environment.h"
#include "tests/unit/file_manager/file_tree.h"

namespace yarvo::file_manager {
namespace {

using testing::write_file;
namespace fs = std::filesystem;

TEST(EpochSeconds, DropsTheFractionAndGivesZeroForWhatIsNotATime) {
  // The largest valid nanosecond part is cut off, not rounded up to 1700000001.
  EXPECT_EQ(epoch_seconds(FileTime{1700000000, 999999999}), 1700000000u);
  EXPECT_EQ(epoch_seconds(FileTime{0, 0}), 0u);
  // Cast straight to unsigned, -5 would turn into a huge time far in the future.
  EXPECT_EQ(epoch_seconds(FileTime{-5, 0}), 0u);
  // A full second of nanoseconds is out of range, so the whole time is refused instead of being
  // carried into the seconds.
  EXPECT_EQ(epoch_seconds(FileTime{1700000000, 1000000000}), 0u);
  EXPECT_EQ(epoch_seconds(std::nullopt), 0u);
}

// Birth time as the file system reports it (of a link's target, or of a
// dangling link itself), or 0 when it does not.
uint64_t birth_time_of(const fs::path& path) {
  struct statx status {};
  // The first call follows links and so fails on a dangling one; the second then asks about the
  // link itself.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &status) != 0 &&
      ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &status) != 0) {
    return 0;
  }
  // statx can succeed without filling in the birth time, and the mask tells whether the field
  // holds a value.
  if (!(status.stx_mask & STATX_BTIME)) return 0;
  return static_cast<uint64_t>(status.stx_btime.tv_sec);
}

// Runs one table over a folder holding each kind of entry, then checks the member order and the
// paths that give no entry.
TEST(FileEntry, DescribesFilesFoldersLinksAndTheRoot) {
  const fs::path dir = yarvo::testing::make_temp_dir("fm-entry");
  write_file(dir / "Photo.JPG", "12345");
  write_file(dir / "archive.tar.gz", "");
  write_file(dir / ".bashrc", "x");
  write_file(dir / "report.", "");
  fs::create_directory(dir / "Docs");
  fs::create_directory_symlink(dir / "Docs", dir / "docs-link");
  fs::create_symlink(dir / "gone", dir / "dangling");
  // The file is written before its mode changes, because 0444 would stop an ordinary user from
  // opening it for writing.
  write_file(dir / "locked", "");
  ::chmod((dir / "locked").c_str(), 0444);
  // One write bit, the owner's, is enough for the entry not to be read-only, even though nobody
  // has a read bit.
  write_file(dir / "owner-writable", "");
  ::chmod((dir / "owner-writable").c_str(), 0200);

  struct Case {
    std::string path;
    std::string name;
    bool dir, link, hidden, readonly;
    std::string ext;
    int64_t size;  // -1: the link's own size
  };
  const std::string d = dir.native();
  // A link to a folder is both dir and link, while a dangling link is just a link. Folders report
  // size 0. The extension is lower-cased and is empty both for a name ending in a dot and for one
  // whose single dot comes first.
  const Case cases[] = {
      {"/", "/", true, false, false, false, "", 0},
      {d + "/Photo.JPG", "Photo.JPG", false, false, false, false, "jpg", 5},
      {d + "/archive.tar.gz", "archive.tar.gz", false, false, false, false, "gz", 0},
      {d + "/.bashrc", ".bashrc", false, false, true, false, "", 1},
      {d + "/report.", "report.", false, false, false, false, "", 0},
      {d + "/Docs", "Docs", true, false, false, false, "", 0},
      {d + "/docs-link", "docs-link", true, true, false, false, "", 0},
      {d + "/dangling", "dangling", false, true, false, false, "", -1},
      {d + "/locked", "locked", false, false, false, true, "", 0},
      {d + "/owner-writable", "owner-writable", false, false, false, false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto entry = file_entry_value(c.path);
    // Stops the test here on an empty optional, which the lines below would otherwise dereference.
    ASSERT_TRUE(entry);
    EXPECT_EQ((*entry)["name"], c.name);
    EXPECT_EQ((*entry)["path"], c.path);
    EXPECT_EQ((*entry)["dir"], c.dir);
    EXPECT_EQ((*entry)["link"], c.link);
    EXPECT_EQ((*entry)["hidden"], c.hidden);
    EXPECT_EQ((*entry)["readonly"], c.readonly);
    EXPECT_EQ((*entry)["ext"], c.ext);
    // A link's own size is the length of its target text. For "dangling" that is the folder's path
    // plus the five characters of "/gone".
    const uint64_t size =
        c.size >= 0 ? static_cast<uint64_t>(c.size) : fs::read_symlink(c.path).native().size();
    EXPECT_EQ((*entry)["size"], size);
    EXPECT_GT((*entry)["modified"].get<uint64_t>(), 0u);
    // Both sides are 0 on a file system that records no birth time, so the check holds there too.
    EXPECT_EQ((*entry)["created"], birth_time_of(c.path));
  }
  // Members in byte order of their names.
  EXPECT_EQ(file_entry_value(d + "/Docs")->dump().find("{\"created\":"), 0u);
  // Unlike the dangling link, which exists itself, a path with nothing at it gives no entry.
  EXPECT_EQ(file_entry_value(d + "/missing"), std::nullopt);
  EXPECT_EQ(file_entry_value(""), std::nullopt);
}

TEST(FileEntry, NamesThatAreNotUtf8BecomeReplacementCharacters) {
  const fs::path dir = yarvo::testing::make_temp_dir("fm-entry");
  // A lone E9 byte would have to start a three-byte UTF-8 sequence, but a dot follows it, so the
  // name is not valid UTF-8.
  write_file(dir / "caf\xE9.TXT", "");
  const auto entry = file_entry_value((dir / "caf\xE9.TXT").native());
  ASSERT_TRUE(entry);
  // The bytes EF BF BD are U+FFFD, put in place of the one bad byte; the rest of the name is kept.
  EXPECT_EQ((*entry)["name"], "caf\xEF\xBF\xBD.TXT");
  EXPECT_EQ((*entry)["ext"], "txt");
}

// Carries just the two members that the expected order depends on.
Json entry(const std::string& name, bool dir) { return Json{{"dir", dir}, {"name", name}}; }

TEST(ListingOrder, FoldersFirstThenLowerCasedNamesBytewiseKeepingReadOrderForTies) {
  std::vector<Json> read_order{entry("b.txt", false), entry("Docs", true),   entry("a.txt", false),
                               entry("zeta", true),   entry("B.txt", false), entry("Élan", false),
                               entry("ab", false),    entry("a", false)};
  // The sort must be stable: "b.txt" and "B.txt" are equal once lower-cased, and "b.txt" stays
  // ahead because it was read first.
  std::stable_sort(read_order.begin(), read_order.end(), compare_file_entries);
  std::vector<std::string> names;
  for (const auto& e : read_order) names.push_back(e["name"]);
  // "a.txt" precedes "ab" because a dot (2E) is below "b" (62). "Élan" comes last because its
  // UTF-8 form starts with C3, above every ASCII byte.
  EXPECT_EQ(names, (std::vector<std::string>{"Docs", "zeta", "a", "a.txt", "ab", "b.txt", "B.txt", "Élan"}));
}

TEST(LowerCase, UsesTheFullMappingWithItsContextRules) {
  EXPECT_EQ(lower_case("README.TXT"), "readme.txt");
  EXPECT_EQ(lower_case("ΟΔΟΣ ΟΔΟΣ"), "οδος οδος");  // final sigma at each word's end
  // The two input bytes become three, so a result can be longer than its input.
  EXPECT_EQ(lower_case("İ"), "i\xCC\x87");          // one letter becomes two
  EXPECT_EQ(lower_case("ÀÉÎ"), "àéî");
  EXPECT_EQ(lower_case(""), "");
}

TEST(FreeName, NumbersTheStemAndKeepsTheExtension) {
  const fs::path dir = yarvo::testing::make_temp_dir("fm-free");
  for (const char* name :
       {"notes", "notes (2)", "archive.tar.gz", ".bashrc", "report.", "a.txt", "a (2).txt"}) {
    write_file(dir / name, "");
  }
  // A folder takes a name just as a file does, so "Photos" moves on to "Photos (2)".
  fs::create_directory(dir / "Photos");
  const std::string d = dir.native();
  // Numbering starts at 2 and takes the first gap: "notes" and "notes (2)" exist, so 3 is next.
  // The number goes before the last dot, or at the end when the name has no extension. A path with
  // nothing at it comes back unchanged, even when its folder does not exist.
  const std::pair<std::string, std::string> cases[] = {
      {d + "/notes", d + "/notes (3)"},     {d + "/archive.tar.gz", d + "/archive.tar (2).gz"},
      {d + "/.bashrc", d + "/.bashrc (2)"}, {d + "/report.", d + "/report (2)."},
      {d + "/a.txt", d + "/a (3).txt"},     {d + "/Photos", d + "/Photos (2)"},
      {d + "/free", d + "/free"},           {d + "/no-such-folder/x", d + "/no-such-folder/x"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(unique_target_name(path), expected) << path;
}

TEST(FreeName, GivesThePathBackWhenEveryNumberIsTaken) {
  const fs::path dir = yarvo::testing::make_temp_dir("fm-free");
  write_file(dir / "n", "");
  // Together with "n" itself this makes 9999 files. Each descriptor is closed at once, so the loop
  // does not run into the limit on open files.
  for (int n = 2; n <= 9999; ++n)
    ::close(::open((dir / ("n (" + std::to_string(n) + ")")).c_str(), O_CREAT | O_WRONLY, 0644));
  // The path returned here is taken, so a caller cannot treat the result as proof that the name is
  // free.
  EXPECT_EQ(unique_target_name((dir / "n").native()), (dir / "n").native());
}

}  // namespace
}  // namespace yarvo::file_manager
