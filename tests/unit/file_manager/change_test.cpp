#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "src/file_manager/file_manager.h"
#include "tests/fakes/fake_tools.h"
#include "tests/support/environment.h"
#include "tests/support/waiting.h"
#include "tests/unit/file_manager/file_tree.h"

namespace yarvo::file_manager {
namespace {

using testing::error_of;
using testing::read_file;
using testing::value_of;
using testing::write_file;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Changes : public ::testing::Test {
 protected:
  fs::path dir_ = yarvo::testing::make_temp_dir("fm-change");
  std::string at(const std::string& relative) const { return (dir_ / relative).native(); }
};

TEST_F(Changes, CopyNumbersTakenNamesAndCopiesWholeTreesWithPermissions) {
  write_file(dir_ / "a.txt", "new");
  write_file(dir_ / "dest" / "a.txt", "old");
  // With "a.txt" and "a (2).txt" taken, the copy becomes "a (3).txt"; the number goes before the
  // extension.
  write_file(dir_ / "dest" / "a (2).txt", "old 2");
  write_file(dir_ / "Photos" / "one.jpg", "1");
  write_file(dir_ / "Photos" / "trip" / "two.jpg", "22");
  ::chmod(at("Photos/one.jpg").c_str(), 0640);
  fs::create_directory(dir_ / "dest" / "Photos");

  // `done` counts the listed sources and not the files inside them, so a file and a whole folder
  // make 2.
  EXPECT_EQ(value_of(fm_copy({at("a.txt"), at("Photos")}, at("dest"))), (Json{{"done", 2}}));
  EXPECT_EQ(read_file(dir_ / "dest" / "a (3).txt"), "new");
  EXPECT_EQ(read_file(dir_ / "dest" / "a.txt"), "old");
  EXPECT_EQ(read_file(dir_ / "dest" / "Photos (2)" / "trip" / "two.jpg"), "22");
  struct stat status {};
  ASSERT_EQ(::stat(at("dest/Photos (2)/one.jpg").c_str(), &status), 0);
  // The mask drops the file type bits and leaves the permissions, which the copy must take over
  // from the source.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  // A folder with the same name is not merged into: the copy went to "Photos (2)" and the taken
  // one stays empty.
  EXPECT_TRUE(fs::is_empty(dir_ / "dest" / "Photos"));

  // Into its own parent: a numbered copy next to it.
  EXPECT_EQ(value_of(fm_copy({at("Photos")}, dir_.native())), (Json{{"done", 1}}));
  EXPECT_EQ(read_file(dir_ / "Photos (2)" / "one.jpg"), "1");
}

// Both paths have to be resolved before they are compared, since doubled slashes and links can
// hide that one lies inside the other. The last destination does not exist yet, so the check must
// also work on a path whose end is missing.
TEST_F(Changes, CopyAndMoveRefuseAFolderIntoItselfBeforeWriting) {
  write_file(dir_ / "tree" / "sub" / "f", "x");
  fs::create_directory_symlink(dir_ / "tree" / "sub", dir_ / "sub-link");
  const std::pair<std::string, std::string> cases[] = {
      {at("tree"), at("tree")},
      {at("tree"), at("tree/sub")},
      {at("tree"), at("tree//sub/")},
      {at("tree"), at("sub-link")},           // the destination is inside once the link is resolved
      {at("sub-link"), at("tree/sub/more")},  // so is the source
  };
  for (const auto& [source, dest] : cases) {
    SCOPED_TRACE(source + " -> " + dest);
    EXPECT_EQ(error_of(fm_copy({source}, dest)), "cannot copy a folder into itself");
    EXPECT_EQ(error_of(fm_move({source}, dest)), "cannot move a folder into itself");
  }
  // The two entries are sub and sub/f, so none of the refused calls wrote anything into the tree.
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir_ / "tree"), {}), 2);
  EXPECT_FALSE(fs::exists(dir_ / "tree" / "sub" / "more"));
}

// Neither "/" nor a path ending in ".." has a last name that a copy could take. Items before the
// bad one are not undone: the two rounds leave "first" and "first (2)", while "third" is never
// reached.
TEST_F(Changes, ABadSourceStopsTheListAtThatItem) {
  write_file(dir_ / "first", "1");
  write_file(dir_ / "third", "3");
  fs::create_directory(dir_ / "dest");
  for (const std::string& bad : std::vector<std::string>{"/", at("first/..")}) {
    EXPECT_EQ(error_of(fm_copy({at("first"), bad, at("third")}, at("dest"))), "bad source");
  }
  EXPECT_TRUE(fs::exists(dir_ / "dest" / "first"));
  EXPECT_TRUE(fs::exists(dir_ / "dest" / "first (2)"));
  EXPECT_FALSE(fs::exists(dir_ / "dest" / "third"));
}

// A copied link becomes the file or folder it points to. A dangling link has no content to copy,
// so it is recreated as a link with the same text.
TEST_F(Changes, CopyFollowsLinksButNotInCircles) {
  write_file(dir_ / "data" / "real.txt", "real");
  fs::create_directories(dir_ / "src");
  fs::create_directories(dir_ / "loop" / "inner");
  fs::create_symlink(dir_ / "data" / "real.txt", dir_ / "src" / "file-link");
  fs::create_directory_symlink(dir_ / "data", dir_ / "src" / "folder-link");
  fs::create_symlink("nowhere", dir_ / "src" / "dangling");
  fs::create_directory(dir_ / "out");
  EXPECT_EQ(value_of(fm_copy({at("src")}, at("out"))), (Json{{"done", 1}}));
  EXPECT_EQ(read_file(dir_ / "out" / "src" / "file-link"), "real");
  EXPECT_FALSE(fs::is_symlink(dir_ / "out" / "src" / "file-link"));
  EXPECT_EQ(read_file(dir_ / "out" / "src" / "folder-link" / "real.txt"), "real");
  EXPECT_EQ(fs::read_symlink(dir_ / "out" / "src" / "dangling"), "nowhere");

  // A link back to an ancestor would copy for ever.
  fs::create_directory_symlink(dir_ / "loop", dir_ / "loop" / "inner" / "back");
  const std::string looped = error_of(fm_copy({at("loop")}, at("out")));
  EXPECT_EQ(looped, "Too many levels of symbolic links (os error 40)");
}

// Opening a pipe to read it would wait for a writer. The refusal must come before the target is
// created, so that no empty file stays in the destination.
TEST_F(Changes, CopyOfANamedPipeIsAnErrorNotAWait) {
  write_file(dir_ / "box" / "a", "a");
  ASSERT_EQ(::mkfifo(at("box/pipe").c_str(), 0600), 0);
  fs::create_directory(dir_ / "out");
  EXPECT_EQ(error_of(fm_copy({at("box/pipe")}, at("out"))), "cannot copy a special file: " + at("box/pipe"));
  EXPECT_FALSE(fs::exists(dir_ / "out" / "pipe"));
  // For a pipe deeper in a folder the test asks for some error, whatever its text.
  EXPECT_NE(error_of(fm_copy({at("box")}, at("out"))), "");
}

TEST_F(Changes, CopyNeverEmptiesAnExistingFileWhenNamesRunOut) {
  write_file(dir_ / "src" / "n", "new");
  write_file(dir_ / "dest" / "n", "keep me");
  // Together with "n" itself this takes the 9999 names up to "n (9999)", so the numbering finds no
  // free one. Each descriptor is closed at once, as the process could not keep that many open.
  for (int n = 2; n <= 9999; ++n) {
    ::close(::open(at("dest/n (" + std::to_string(n) + ")").c_str(), O_CREAT | O_WRONLY, 0644));
  }
  EXPECT_EQ(error_of(fm_copy({at("src/n")}, at("dest"))), "File exists (os error 17)");
  EXPECT_EQ(error_of(fm_new_file(at("dest/n"))), "File exists (os error 17)");
  EXPECT_EQ(read_file(dir_ / "dest" / "n"), "keep me");
  // A plain rename would silently replace an existing target, so a move has to refuse a taken name
  // itself and leave the source in place.
  EXPECT_EQ(error_of(fm_move({at("src/n")}, at("dest"))), "File exists (os error 17)");
  EXPECT_EQ(read_file(dir_ / "dest" / "n"), "keep me");
  EXPECT_EQ(read_file(dir_ / "src" / "n"), "new");
}

TEST_F(Changes, MoveWithinOneFileSystemIsARename) {
  write_file(dir_ / "big" / "f", "x");
  write_file(dir_ / "dest" / "big", "taken");
  // The inode is read before the move, as the old path is gone afterwards. The same inode at the
  // new place shows that the folder was renamed and not copied. The file named "big" in the
  // destination makes the folder take the number 2.
  struct stat before {};
  ::stat(at("big").c_str(), &before);
  EXPECT_EQ(value_of(fm_move({at("big")}, at("dest"))), (Json{{"done", 1}}));
  struct stat after {};
  ASSERT_EQ(::stat(at("dest/big (2)").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_FALSE(fs::exists(dir_ / "big"));
  EXPECT_EQ(read_file(dir_ / "dest" / "big"), "taken");
}

// Unlike copy and move, a rename never picks a numbered name; it refuses. That holds for the
// file's own current name as well, and for a dangling link, which a check that follows links would
// take for a free name.
TEST_F(Changes, RenameRefusesTakenAndInvalidNames) {
  write_file(dir_ / "a.txt", "a");
  write_file(dir_ / "b.txt", "b");
  fs::create_symlink("nowhere", dir_ / "dangling");
  EXPECT_EQ(value_of(fm_rename(at("a.txt"), "c.txt")), (Json{{"path", at("c.txt")}}));
  const std::pair<std::string, std::string> refusals[] = {
      {"c.txt", "a file with this name already exists"},
      {"b.txt", "a file with this name already exists"},
      {"dangling", "a file with this name already exists"},
      {"x/y", "invalid name"},
      {"", "invalid name"},
  };
  for (const auto& [name, text] : refusals) EXPECT_EQ(error_of(fm_rename(at("c.txt"), name)), text) << name;
  EXPECT_EQ(read_file(dir_ / "b.txt"), "b");
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling"));
  EXPECT_EQ(error_of(fm_rename(at("missing"), "z")), "No such file or directory (os error 2)");
}

// A new file needs an existing parent folder, while a new folder creates the missing parents. Only
// the last part is numbered when it is taken: x/y/z gives "x/y/z (2)".
TEST_F(Changes, NewFilesAndFoldersTakeFreeNames) {
  write_file(dir_ / "notes", "keep");
  EXPECT_EQ(value_of(fm_new_file(at("notes"))), (Json{{"path", at("notes (2)")}}));
  EXPECT_EQ(read_file(dir_ / "notes"), "keep");
  EXPECT_TRUE(fs::is_regular_file(dir_ / "notes (2)"));
  EXPECT_EQ(error_of(fm_new_file(at("no/such/file"))), "No such file or directory (os error 2)");

  EXPECT_EQ(value_of(fm_mkdir(at("x/y/z"))), (Json{{"path", at("x/y/z")}}));
  EXPECT_TRUE(fs::is_directory(dir_ / "x" / "y" / "z"));
  EXPECT_EQ(value_of(fm_mkdir(at("x/y/z"))), (Json{{"path", at("x/y/z (2)")}}));
  EXPECT_EQ(error_of(fm_mkdir(at("notes/sub"))), "Not a directory (os error 20)");
}

// GIO reads HOME and XDG_DATA_HOME once per process, so the trash cases share
// one home whose trash lies on the same file system as the items.
class Trash : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so that both variables are set by the time GIO
  // first reads them. The tests share the folder and its trash, so they must use different names
  // for the items they trash.
  static void SetUpTestSuite() {
    root_ = yarvo::testing::make_temp_dir("fm-trash");
    fs::create_directories(root_ / "home");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  // The home trash keeps the items under files and a .trashinfo record for each under info.
  static fs::path trashed(const std::string& name) { return root_ / "data" / "Trash" / "files" / name; }
  static fs::path root_;
};
fs::path Trash::root_;

TEST_F(Trash, MovesEveryPathToTheHomeTrashWithItsRecord) {
  for (const char* name : {"one", "two", "three"}) write_file(root_ / "home" / name, name);
  const std::string h = (root_ / "home").native();
  EXPECT_EQ(value_of(fm_trash({h + "/one", h + "/two", h + "/three"})), (Json{{"done", 3}}));
  for (const char* name : {"one", "two", "three"}) {
    EXPECT_EQ(read_file(trashed(name)), name);
    const std::string info =
        read_file(root_ / "data" / "Trash" / "info" / (std::string(name) + ".trashinfo"));
    // The record stores the original path percent-encoded, so this plain search works as long as
    // the path has no character that needs encoding.
    EXPECT_NE(info.find("Path=" + h + "/" + name), std::string::npos) << info;
    EXPECT_FALSE(fs::exists(root_ / "home" / name));
  }
}

// As with copying, the item before the failure stays done and the one after it is not touched.
TEST_F(Trash, StopsAtTheFirstFailureWithTheTrashText) {
  write_file(root_ / "home" / "first", "1");
  write_file(root_ / "home" / "last", "2");
  const std::string h = (root_ / "home").native();
  const std::string error = error_of(fm_trash({h + "/first", h + "/missing", h + "/last"}));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  EXPECT_TRUE(fs::exists(trashed("first")));
  EXPECT_TRUE(fs::exists(root_ / "home" / "last"));
}

TEST_F(Trash, MoveToAnotherFileSystemCopiesThenTrashesTheSource) {
  struct stat home {
  }, shm{};
  // Needs two different devices, since within one file system the move would be a plain rename and
  // the copying path would not run.
  if (::stat("/dev/shm", &shm) != 0 || (::stat(root_.c_str(), &home) == 0 && home.st_dev == shm.st_dev)) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  // mkdtemp writes the final name over the X characters, so this has to be a writable array.
  char pattern[] = "/dev/shm/fm-move-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path elsewhere = pattern;
  write_file(root_ / "home" / "album" / "song.ogg", "la");
  const auto answer = fm_move({(root_ / "home" / "album").native()}, elsewhere.native());
  const std::string copied = read_file(elsewhere / "album" / "song.ogg");
  // Removed before any check, because this folder is outside the temp root. What the checks need
  // is read first.
  fs::remove_all(elsewhere);
  EXPECT_EQ(value_of(answer), (Json{{"done", 1}}));
  EXPECT_EQ(copied, "la");
  EXPECT_FALSE(fs::exists(root_ / "home" / "album"));
  // The source is not deleted after the copy but goes to the trash, where it can still be
  // restored.
  EXPECT_EQ(read_file(trashed("album") / "song.ogg"), "la");
}

// A stand-in opener first on PATH (put back at the end) that logs what it
// was given.
class Open : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tools_.add("xdg-open")); }

  // What the last opener was given, the number of its arguments and then
  // each of them, one a line; the log is taken away for the next one.
  std::string logged_arguments() {
    // fm_open can return before the opener has written its log, so wait up to 5 s for the call to
    // show.
    yarvo::testing::eventually([&] { return !tools_.calls("xdg-open").empty(); }, 5s, 10ms);
    const auto calls = tools_.arguments("xdg-open");
    tools_.clear_calls("xdg-open");
    // No expected text is empty, as each starts with "1\n", so an opener that never ran fails the
    // comparison.
    if (calls.empty()) return "";
    // The count shows whether a path was split: "/srv/a b.pdf" must give "1\n/srv/a b.pdf\n" and
    // not two arguments.
    std::string logged = std::to_string(calls.back().size()) + "\n";
    for (const std::string& argument : calls.back()) logged += argument + "\n";
    return logged;
  }

  yarvo::fakes::FakeToolsOnPath tools_;
  fs::path dir_ = yarvo::testing::make_temp_dir("fm-open");
};

// A leading "-" is the one thing that changes the argument, because xdg-open would take it for an
// option; "./--help" names the same file. "/-x" begins with a slash and needs no change.
TEST_F(Open, HandsTheOpenerThePathAsItIs) {
  const std::pair<std::string, std::string> cases[] = {
      {"/srv/a b.pdf", "/srv/a b.pdf"},
      {"https://yarvo.example/app/x?y=1", "https://yarvo.example/app/x?y=1"},
      {"notes.txt", "notes.txt"},
      {"", ""},
      {"/-x", "/-x"},
      // Only a name that would read as an option is written otherwise.
      {"--help", "./--help"},
      {"-", "./-"},
  };
  for (const auto& [path, argument] : cases) {
    EXPECT_EQ(value_of(fm_open(path)), nullptr) << path;
    EXPECT_EQ(logged_arguments(), "1\n" + argument + "\n") << path;
  }
}

// The folder put on PATH is never created, so the lookup finds no opener, and the failed start has
// to reach the caller as an error.
TEST_F(Open, AMissingOpenerIsTheSystemsError) {
  ::setenv("PATH", (dir_ / "empty").c_str(), 1);
  EXPECT_EQ(error_of(fm_open("/srv/x")), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace yarvo::file_manager
