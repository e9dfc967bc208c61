/*
 * Exercises the reading side of the file manager: start places and drives, folder listings,
 * properties, name search and previews. Tests build small trees in fresh temp folders and compare
 * the JSON answers, or the exact error text, with what the tree should give. Some call internals
 * such as roots_from, count_folder_contents and search_names directly, because these take the
 * mount table, the caps or the limits as arguments.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "src/file_manager/browse_internals.h"
#include "src/file_manager/file_manager.h"
#include "tests/support/environment.h"
#include "tests/unit/file_manager/file_tree.h"

namespace yarvo::file_manager {
namespace {

using testing::error_of;
using testing::value_of;
using testing::write_file;
namespace fs = std::filesystem;

// Keeps the order of the entries, so a comparison with its result checks the sorting too.
std::vector<std::string> names_of(const Json& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e["name"]);
  return names;
}

TEST(Roots, PlacesComeFromTheUserFoldersFileAndExistingFolders) {
  const fs::path home = yarvo::testing::make_temp_dir("fm-home");
  for (const char* name : {"Desktop", "Docs", "Documents", "Music", "Pictures"})
    fs::create_directory(home / name);
  // The commented music line must be ignored: if it were read, Music would point at a folder that
  // does not exist and drop out. The desktop line ends in "\r\n" to check that a carriage return
  // does not spoil the value.
  const std::string user_dirs =
      "# XDG_MUSIC_DIR=\"$HOME/Nothing\"\n"
      "XDG_DESKTOP_DIR=\"$HOME/\"\r\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
      "XDG_PICTURES_DIR\n"
      "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n";
  // The answer has its own fixed order, with home first and music last, whatever the order of the
  // lines in the file.
  const Json roots = roots_from(home.native(), user_dirs, "");
  const std::string& h = home.native();
  // Desktop is HOME itself and left out; documents take the first line; a
  // line without "=" leaves the default; Videos and Downloads do not exist.
  EXPECT_EQ(roots["places"],
            Json::parse(R"([{"id":"home","path":")" + h + R"("},{"id":"documents","path":")" + h +
                        R"(/Docs"},{"id":"pictures","path":")" + h + R"(/Pictures"},)" +
                        R"({"id":"music","path":")" + h + R"(/Music"}])"));
  EXPECT_EQ(roots["sep"], "/");
}

// An empty home and an empty mount table still give one place and one drive, so a caller can rely
// on the first element of both lists.
TEST(Roots, HomeIsFirstEvenWhenItIsMissing) {
  const Json roots = roots_from("", "", "");
  EXPECT_EQ(roots["places"][0], (Json{{"id", "home"}, {"path", ""}}));
  EXPECT_EQ(roots["drives"], Json::parse(R"([{"name":"/","path":"/"}])"));
}

TEST(Roots, ReadsHomeAndItsUserFoldersFile) {
  const fs::path home = yarvo::testing::make_temp_dir("fm-home");
  fs::create_directories(home / "Papers");
  write_file(home / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  const char* previous = std::getenv("HOME");
  // Copied into a string because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = previous ? previous : "";
  ::setenv("HOME", home.c_str(), 1);
  const Json roots = value_of(fm_roots());
  ::setenv("HOME", saved.c_str(), 1);
  EXPECT_EQ(roots["places"],
            Json::parse(R"([{"id":"home","path":")" + home.native() + R"("},{"id":"documents","path":")" +
                        home.native() + R"(/Papers"}])"));
  // Just the first drive is compared, since the others depend on what the machine has mounted.
  EXPECT_EQ(roots["drives"][0], (Json{{"name", "/"}, {"path", "/"}}));
}

// "\040" is the mount table's octal escape for a space. The tmpfs row has no device under /dev,
// /mnt is the removable folder itself and not something under it, and the /media/x row has too few
// fields, so all three are left out. Runs of blanks and tabs both separate fields. The backup row
// appears twice in the table and is reported twice.
TEST(Roots, DrivesAreDeviceMountsUnderTheRemovableFolders) {
  const std::string mounts =
      "/dev/sda1 / ext4 rw 0 0\n"
      "/dev/sdb1 /media/user/My\\040Disk vfat rw 0 0\n"
      "tmpfs /mnt/ram tmpfs rw 0 0\n"
      "/dev/sdc1 /mnt ext4 rw 0 0\n"
      "/dev/sdd1 /mnt/backup ext4 rw 0 0\n"
      "/dev/sde1   /run/media/u/stick\tvfat rw 0 0\n"
      "/dev/sdf1 /media/x\n"
      "/dev/sdd1 /mnt/backup ext4 rw 0 0\n";
  const Json roots = roots_from("/nonexistent-home", "", mounts);
  EXPECT_EQ(roots["drives"], Json::parse(R"([{"name":"/","path":"/"},
      {"name":"My Disk","path":"/media/user/My Disk"},{"name":"backup","path":"/mnt/backup"},
      {"name":"stick","path":"/run/media/u/stick"},{"name":"backup","path":"/mnt/backup"}])"));
}

TEST(List, SortsFoldersFirstAndReportsTheParent) {
  const fs::path dir = yarvo::testing::make_temp_dir("fm-list");
  for (const char* name : {"b.txt", "a.txt", ".hidden", "Zed.md"}) write_file(dir / name, "x");
  fs::create_directory(dir / "docs");
  fs::create_directory(dir / "Archive");
  const Json listing = value_of(fm_list(dir.native()));
  // Folders come first, then files, each group sorted without regard to case: "a.txt" comes before
  // "Zed.md", though 'Z' is the smaller byte. Hidden files are listed too, and '.' sorts ahead of
  // the letters.
  EXPECT_EQ(names_of(listing["entries"]),
            (std::vector<std::string>{"Archive", "docs", ".hidden", "a.txt", "b.txt", "Zed.md"}));
  EXPECT_EQ(listing["entries"][0]["path"], (dir / "Archive").native());
  EXPECT_EQ(listing["parent"], dir.parent_path().native());
  EXPECT_EQ(listing["path"], dir.native());

  // The root has no parent, which is null here and not the empty string that a one-component
  // relative path gives.
  EXPECT_EQ(value_of(fm_list("/"))["parent"], nullptr);
}

// The text answer must equal the serialised JSON answer byte for byte, so the names cover what an
// escaper can get wrong: quotes, backslashes, control bytes, 0x7f, multi-byte characters and bytes
// that are not UTF-8.
TEST(List, TextAnswerIsTheCompactFormOfTheJsonAnswer) {
  const fs::path dir = yarvo::testing::make_temp_dir("fm-list");
  for (const char* name : {"quote\"back\\slash", "tab\tnew\nline\x01\x1f\x7f", "caf\xC3\xA9 \xE2\x82\xAC.TXT",
                           // One name, split to end the escape.
                           // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
                           "bad\xFF\xFE"
                           "bytes",
                           "Z"}) {
    write_file(dir / name, "abc");
  }
  fs::create_directory(dir / "Folder");
  // The link's target does not exist, so details that come from following it cannot be read; both
  // answers must treat such an entry alike.
  fs::create_symlink("gone", dir / "dangling");
  // A trailing slash and the root are the paths where joining folder and name could double the
  // slash.
  for (const std::string& path : {dir.native(), dir.native() + "/", std::string("/")}) {
    const auto text = fm_list_compact_json(path);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(text.value(), to_compact_json(value_of(fm_list(path)))) << path;
  }
  EXPECT_EQ(fm_list_compact_json((dir / "none").native()).error(), "No such file or directory (os error 2)");
}

TEST(List, RelativeOneComponentPathHasTheEmptyParent) {
  const fs::path dir = yarvo::testing::make_temp_dir("fm-list");
  fs::create_directory(dir / "sub");
  write_file(dir / "sub" / "f", "");
  const auto previous = fs::current_path();
  // The working folder belongs to the whole process, so it is put back before the checks. The
  // paths in the answer stay relative, as the request was.
  fs::current_path(dir);
  const Json listing = value_of(fm_list("sub"));
  fs::current_path(previous);
  EXPECT_EQ(listing["parent"], "");
  EXPECT_EQ(listing["entries"][0]["path"], "sub/f");
}

TEST(List, FailuresAreTheSystemsErrorText) {
  const fs::path dir = yarvo::testing::make_temp_dir("fm-list");
  write_file(dir / "file", "");
  EXPECT_EQ(error_of(fm_list((dir / "missing").native())), "No such file or directory (os error 2)");
  EXPECT_EQ(error_of(fm_list((dir / "file").native())), "Not a directory (os error 20)");
  // Opening a pipe for reading can wait for a writer, so this case also shows that the listing
  // fails at once instead of hanging.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(error_of(fm_list((dir / "pipe").native())), "Not a directory (os error 20)");
}

TEST(Props, CountsAFoldersContentsWithoutFollowingLinks) {
  const fs::path dir = yarvo::testing::make_temp_dir("fm-props");
  write_file(dir / "top" / "a", "12345");
  write_file(dir / "top" / "sub" / "b", "123");
  fs::create_directory(dir / "top" / "empty");
  fs::create_symlink("/usr", dir / "top" / "link");
  fs::create_directory(dir / "nothing");

  const Json props = value_of(fm_props((dir / "top").native()));
  // The bytes are 5 for a, 3 for b and 4 for the link, whose own size is the length of "/usr". The
  // link counts as a file and is not entered, which makes 3 files; sub and empty are the 2
  // folders, and top itself is not counted.
  EXPECT_EQ(props["contains"], (Json{{"bytes", 5 + 3 + 4}, {"dirs", 2}, {"files", 3}}));
  EXPECT_EQ(props["name"], "top");
  EXPECT_EQ(value_of(fm_props((dir / "nothing").native()))["contains"],
            (Json{{"bytes", 0}, {"dirs", 0}, {"files", 0}}));
  // The count is present for folders alone, so a reader has to test for the key first.
  EXPECT_FALSE(value_of(fm_props((dir / "top" / "a").native())).contains("contains"));
  EXPECT_EQ(error_of(fm_props((dir / "missing").native())), "not found");
}

// All files hold two bytes, so the totals do not depend on which ones are reached first. A cap of
// 10 lets all ten through (20 bytes), and a cap of 4 ends after four (8 bytes).
TEST(Props, ContentCountStopsPastItsCap) {
  const fs::path dir = yarvo::testing::make_temp_dir("fm-props");
  for (int i = 0; i < 10; ++i) write_file(dir / ("f" + std::to_string(i)), "ab");
  EXPECT_EQ(count_folder_contents(dir.native(), 10), (Json{{"bytes", 20}, {"dirs", 0}, {"files", 10}}));
  EXPECT_EQ(count_folder_contents(dir.native(), 4), (Json{{"bytes", 8}, {"dirs", 0}, {"files", 4}}));
}

// root/{Alpha/{alpha.txt, deep/ALPHA}, beta/{x}, alpha-top, linked -> Alpha}
fs::path search_tree() {
  fs::path root = yarvo::testing::make_temp_dir("fm-search");
  write_file(root / "Alpha" / "alpha.txt", "");
  write_file(root / "Alpha" / "deep" / "ALPHA", "");
  write_file(root / "beta" / "x", "");
  write_file(root / "alpha-top", "");
  fs::create_directory_symlink(root / "Alpha", root / "linked");
  return root;
}

// Both the query and the names are lower-cased, so "ALPHA" finds alpha-top. If the link were
// followed, linked/alpha.txt would appear as a fifth path.
TEST(Search, MatchesLowerCasedNamesDepthFirstWithoutFollowingLinks) {
  const fs::path root = search_tree();
  const Json found = search_names(root.native(), "ALPHA", 500, kSearchEntryCap);
  EXPECT_TRUE(found["complete"]);
  std::vector<std::string> paths;
  for (const auto& e : found["entries"]) paths.push_back(fs::relative(e["path"].get<std::string>(), root));
  // The order of a folder's entries depends on the file system, so the paths are sorted before the
  // comparison.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"Alpha", "Alpha/alpha.txt", "Alpha/deep/ALPHA", "alpha-top"}));

  // A linked folder is searched when it is the root itself.
  const Json via_link = search_names((root / "linked").native(), "alpha", 500, kSearchEntryCap);
  // The two hits are alpha.txt and deep/ALPHA, reached through the link.
  EXPECT_EQ(via_link["entries"].size(), 2u);
}

TEST(Search, VisitsSubfoldersAfterTheirParentInReverseListingOrder) {
  const fs::path root = yarvo::testing::make_temp_dir("fm-search");
  for (const char* name : {"one", "two", "three"}) write_file(root / name / "hit", "");
  // An empty query matches every name, so the result shows the whole order of the walk.
  const Json found = search_names(root.native(), "", 500, kSearchEntryCap);
  // Every folder of the root comes before any file inside them, and the
  // folders' contents come in the reverse order of the folders.
  std::vector<std::string> folders, hits;
  for (const auto& e : found["entries"]) {
    const std::string rel = fs::relative(e["path"].get<std::string>(), root);
    (e["dir"].get<bool>() ? folders : hits).push_back(rel);
  }
  ASSERT_EQ(folders.size(), 3u);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(found["entries"][2]["dir"], true);
  // The expected order is taken from the result itself, as the listing order is not fixed. If the
  // folders came as A, B, C, the hits must be C/hit, B/hit, A/hit, the way a stack hands them
  // back.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(hits[i], folders[2 - i] + "/hit");
}

TEST(Search, LimitAndEntryCapEndTheWalk) {
  const fs::path root = yarvo::testing::make_temp_dir("fm-search");
  for (int i = 0; i < 6; ++i) write_file(root / ("f" + std::to_string(i)), "");
  struct Case {
    uint64_t limit, cap;
    std::size_t found;
    bool complete;
  };
  // `complete` means that the walk ran out of entries by itself. Six results with limit 6 are
  // therefore incomplete, as the walk ends on reaching the limit without looking for more, while
  // limit 7 is never reached and gives true. A limit of 0 finds nothing and is incomplete too.
  const Case cases[] = {
      {500, 6, 6, true},   // exactly the cap can still be complete
      {500, 5, 5, false},  // one entry past the cap
      {3, 100, 3, false},  // limit reached
      {6, 100, 6, false},  // the results hold `limit` entries
      {7, 100, 6, true},  {0, 100, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + "/" + std::to_string(c.cap));
    const Json found = search_names(root.native(), "", c.limit, c.cap);
    EXPECT_EQ(found["entries"].size(), c.found);
    EXPECT_EQ(found["complete"], c.complete);
  }
  const Json unreadable = value_of(fm_search((root / "missing").native(), "x", 100));
  // A root that cannot be read is an empty, complete search and not an error.
  EXPECT_EQ(unreadable, (Json{{"complete", true}, {"entries", Json::array()}}));
  EXPECT_EQ(value_of(fm_search(root.native(), "F", 100))["entries"].size(), 6u);
}

// GoogleTest makes a new object for each test, so each one gets an empty folder of its own.
class Preview : public ::testing::Test {
 protected:
  fs::path dir_ = yarvo::testing::make_temp_dir("fm-preview");
  Json preview(const std::string& name) { return value_of(fm_preview((dir_ / name).native())); }
};

TEST_F(Preview, TextAndBinaryAreToldByAZeroByteInTheFirst8000) {
  write_file(dir_ / "empty.txt", "");
  write_file(dir_ / "zero-first", std::string(1, '\0') + "text");
  // Here the zero is the 8000th byte, the last one examined. In the next file it is the 8001st,
  // just outside, so that file is text although it holds a zero.
  write_file(dir_ / "zero-at-8000", std::string(7999, 'a') + '\0');
  write_file(dir_ / "zero-at-8001", std::string(8000, 'a') + '\0' + "b");
  write_file(dir_ / "bad-utf8.txt",
             "a\xFF"
             "b");
  EXPECT_EQ(preview("empty.txt"), (Json{{"kind", "text"}, {"text", ""}, {"truncated", false}}));
  EXPECT_EQ(preview("zero-first"), (Json{{"kind", "binary"}}));
  EXPECT_EQ(preview("zero-at-8000"), (Json{{"kind", "binary"}}));
  EXPECT_EQ(preview("zero-at-8001")["kind"], "text");
  // The byte 0xFF is never valid in UTF-8 and comes back as the replacement character U+FFFD,
  // whose encoding is EF BF BD. The literals are split because a following "b" would be read as
  // one more hex digit.
  EXPECT_EQ(preview("bad-utf8.txt")["text"],
            "a\xEF\xBF\xBD"
            "b");
}

// The limit is 256 * 1024 = 262144 bytes. A file of exactly that size is whole and not marked as
// truncated; the 1 MiB log is cut to it and marked.
TEST_F(Preview, TextStopsAt256KiB) {
  const std::string log(1 << 20, 'x');
  write_file(dir_ / "big.log", log);
  write_file(dir_ / "exact.log", std::string(262144, 'y'));
  const Json big = preview("big.log");
  EXPECT_EQ(big["text"].get<std::string>().size(), 262144u);
  EXPECT_EQ(big["truncated"], true);
  EXPECT_EQ(preview("exact.log")["truncated"], false);
}

// The extension is matched without regard to case, and the content is not examined: plain text
// named fake.png is still sent as base64 media. The limit is 12 * 1024 * 1024 = 12582912 bytes,
// included, and one byte more gives the bare kind "big" with no data.
TEST_F(Preview, MediaIsSentWholeUpTo12MiBByItsExtensionAlone) {
  write_file(dir_ / "pic.PNG", "\x89PNG\r\n");
  write_file(dir_ / "fake.png", "just text");
  // 12 MiB, and one byte more: large on purpose.
  write_file(dir_ / "edge.mp4", std::string(12582912, 'v'));   // NOLINT(bugprone-string-constructor)
  write_file(dir_ / "photo.JPG", std::string(12582913, 'j'));  // NOLINT(bugprone-string-constructor)
  EXPECT_EQ(preview("pic.PNG"), (Json{{"data", "iVBORw0K"}, {"kind", "media"}, {"mime", "image/png"}}));
  EXPECT_EQ(preview("fake.png")["data"], "anVzdCB0ZXh0");
  EXPECT_EQ(preview("edge.mp4")["kind"], "media");
  EXPECT_EQ(preview("photo.JPG"), (Json{{"kind", "big"}}));
}

// The file type is checked ahead of the extension, so folder.png fails like any folder. Reading a
// pipe without a writer would wait for ever and /dev/zero has no end, so both must be refused
// before any read.
TEST_F(Preview, FoldersAndSpecialFilesFailWithoutBlocking) {
  fs::create_directory(dir_ / "folder.png");
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir_ / "pipe.png").c_str(), 0600), 0);
  const auto at = [&](const char* name) { return (dir_ / name).native(); };
  EXPECT_EQ(error_of(fm_preview(at("folder"))), "Is a directory (os error 21)");
  EXPECT_EQ(error_of(fm_preview(at("folder.png"))), "Is a directory (os error 21)");
  EXPECT_EQ(error_of(fm_preview(at("pipe"))), "not a regular file");
  EXPECT_EQ(error_of(fm_preview(at("pipe.png"))), "not a regular file");
  EXPECT_EQ(error_of(fm_preview("/dev/zero")), "not a regular file");
  EXPECT_EQ(error_of(fm_preview(at("missing"))), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace yarvo::file_manager
