/*
 * Follows files through quarantine: a command copies the file into the quarantine folder and keeps
 * a record in State, and list, restore, delete and the status count all work from that record.
 * Each test passes one State through its calls, because the record lives there and not on disk.
 * The failure cases check which of the two, record or copy, survives when a step cannot be done.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "src/security_suite/security_suite.h"
#include "tests/unit/security_suite/fixture.h"

namespace yarvo::security {
namespace {

namespace fs = std::filesystem;
using testing::FakeSecurity;
using testing::read_file;
using testing::write_file;

// The mode is set to 0640 so that the copy can be seen to take over the permissions of the
// original.
TEST(Quarantine, RoundTripKeepsTheFileAndRestoresItsContent) {
  FakeSecurity fake;
  const auto file = fake.dir / "docs" / "report.pdf";
  write_file(file, "PDF body");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  State state;
  const auto env = fake.env();

  EXPECT_EQ(*av_quarantine(env, state, file.string()),
            (Json{{"original", file.string()}, {"quarantined", "report.pdf"}, {"size", 8}}));
  EXPECT_EQ(read_file(file), "PDF body");  // set aside, not moved
  const auto copy = fake.dir / "quarantine" / "report.pdf";
  EXPECT_EQ(read_file(copy), "PDF body");
  EXPECT_EQ(fs::status(copy).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(*av_quarantine_list(env, state),
            (Json{{"items",
                   Json::array({Json{{"name", "report.pdf"}, {"original", file.string()}, {"size", 8}}})}}));
  EXPECT_EQ(security_status(env, state)->at("quarantine_count"), 1);

  // With the original gone, the content read back after the restore can only come from the
  // quarantined copy.
  fs::remove(file);
  EXPECT_EQ(*av_quarantine_restore(env, state, "report.pdf"),
            (Json{{"restored", "report.pdf"}, {"to", file.string()}}));
  EXPECT_EQ(read_file(file), "PDF body");
  EXPECT_EQ(read_file(copy), "PDF body");  // the copy stays
  // A restore uses up the record, so a second one fails although the copy is still on disk, and
  // the count falls back to 0.
  EXPECT_EQ(av_quarantine_restore(env, state, "report.pdf").error(), "not quarantined");
  EXPECT_EQ(security_status(env, state)->at("quarantine_count"), 0);
}

// Records and copies go by the last path component alone, so the two setup.sh files share one slot
// and the later one wins. The first file's content is then no longer in quarantine.
TEST(Quarantine, SameNameFromAnotherFolderReplacesTheRecordAndTheCopy) {
  FakeSecurity fake;
  write_file(fake.dir / "a" / "setup.sh", "first");
  write_file(fake.dir / "b" / "setup.sh", "second one");
  State state;
  const auto env = fake.env();
  ASSERT_TRUE(av_quarantine(env, state, (fake.dir / "a" / "setup.sh").string()).ok());
  ASSERT_TRUE(av_quarantine(env, state, (fake.dir / "b" / "setup.sh").string()).ok());
  const auto items = av_quarantine_list(env, state)->at("items");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["original"], (fake.dir / "b" / "setup.sh").string());
  // The size belongs to the second file: "second one" has 10 bytes, "first" has 5.
  EXPECT_EQ(items[0]["size"], 10);
  EXPECT_EQ(read_file(fake.dir / "quarantine" / "setup.sh"), "second one");
}

TEST(Quarantine, DeleteForgetsTheRecordAndTouchesNoFile) {
  FakeSecurity fake;
  write_file(fake.dir / "x.bin", "x");
  State state;
  const auto env = fake.env();
  ASSERT_TRUE(av_quarantine(env, state, (fake.dir / "x.bin").string()).ok());
  EXPECT_EQ(*av_quarantine_delete(env, state, "x.bin"), (Json{{"deleted", "x.bin"}}));
  // The second delete fails because the first removed the record; the files checked below play no
  // part in that answer.
  EXPECT_EQ(av_quarantine_delete(env, state, "x.bin").error(), "not quarantined");
  EXPECT_TRUE(fs::exists(fake.dir / "x.bin"));
  EXPECT_TRUE(fs::exists(fake.dir / "quarantine" / "x.bin"));
}

// A restore may drop the record only after the file has been written back, or a failed attempt
// would leave no way to try again.
TEST(Quarantine, AFailedRestoreKeepsTheRecord) {
  FakeSecurity fake;
  const auto file = fake.dir / "gone" / "data.txt";
  write_file(file, "only copy");
  State state;
  const auto env = fake.env();
  ASSERT_TRUE(av_quarantine(env, state, file.string()).ok());
  // Restoring does not create the missing parent folder, so it fails until the test makes the
  // folder again.
  fs::remove_all(fake.dir / "gone");
  EXPECT_EQ(av_quarantine_restore(env, state, "data.txt").error(), "cannot restore");
  EXPECT_EQ(av_quarantine_list(env, state)->at("items").size(), 1u);
  fs::create_directories(fake.dir / "gone");
  ASSERT_TRUE(av_quarantine_restore(env, state, "data.txt").ok());
  EXPECT_EQ(read_file(file), "only copy");
}

TEST(Quarantine, CopyReplacesAPlantedLinkInsteadOfWritingThroughIt) {
  FakeSecurity fake;
  const auto victim = fake.dir / "victim.conf";
  write_file(victim, "precious");
  fs::create_directories(fake.dir / "quarantine");
  // The link sits at the very name the copy will take. Opening that name for writing would follow
  // the link and overwrite victim.conf, so the copy has to replace the entry itself.
  fs::create_symlink(victim, fake.dir / "quarantine" / "evil.txt");
  write_file(fake.dir / "dl" / "evil.txt", "payload");
  State state;
  ASSERT_TRUE(av_quarantine(fake.env(), state, (fake.dir / "dl" / "evil.txt").string()).ok());
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(fake.dir / "quarantine" / "evil.txt"));
  EXPECT_EQ(read_file(fake.dir / "quarantine" / "evil.txt"), "payload");
  // No half-written temporary is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(fake.dir / "quarantine"), fs::directory_iterator()), 1);
}

// The answer and the record do not depend on the copy having been written: the size is still 3 and
// the item is listed.
TEST(Quarantine, AFolderThatCannotBeMadeStillKeepsTheRecord) {
  FakeSecurity fake;
  write_file(fake.dir / "blocker", "a file where the folder should be");
  write_file(fake.dir / "in.txt", "abc");
  State state;
  auto env = fake.env();
  // A regular file as the parent makes creating the folder fail whatever rights the user has, so
  // the test also holds when run as root.
  env.quarantine_folder = (fake.dir / "blocker" / "q").string();
  EXPECT_EQ(av_quarantine(env, state, (fake.dir / "in.txt").string())->at("size"), 3);
  EXPECT_EQ(av_quarantine_list(env, state)->at("items").size(), 1u);
}

TEST(Quarantine, WhatCannotBeReadIsRefused) {
  FakeSecurity fake;
  fs::create_directories(fake.dir / "folder");
  // A plain blocking open of a pipe without a writer would hang, so the command has to refuse it
  // without waiting.
  ASSERT_EQ(::mkfifo((fake.dir / "pipe").c_str(), 0600), 0);
  State state;
  for (const auto& path : {fake.dir / "folder", fake.dir / "missing", fake.dir / "pipe"}) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(av_quarantine(fake.env(), state, path.string()).error(), "cannot read file");
  }
  // The refusal comes before the quarantine folder is created, so a failed call leaves nothing
  // behind on disk or in the list.
  EXPECT_FALSE(fs::exists(fake.dir / "quarantine"));
  EXPECT_EQ(av_quarantine_list(fake.env(), state)->at("items"), Json::array());
}

// The result becomes a file name inside the quarantine folder, so it must be one real component.
// The root and the empty path have no last component, and a name of two dots would point to the
// parent folder; these and names that are not valid UTF-8 become "file".
TEST(QuarantineName, IsTheLastComponentOrFile) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/u/setup.exe", "setup.exe"},
      {"relative/name", "name"},
      {"plain", "plain"},
      {"/home/u/bad\xff", "file"},
      {"/", "file"},
      {"/home/..", "file"},
      {"", "file"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(quarantine_name(path), name) << path;
}

// The substitute name is used both in the answer and on disk, so the copy can be found under the
// name that was reported.
TEST(Quarantine, NonUtf8NameIsKeptAsFile) {
  FakeSecurity fake;
  write_file(fake.dir / "odd\xfe", "z");
  State state;
  const auto answer = av_quarantine(fake.env(), state, (fake.dir / "odd\xfe").string());
  EXPECT_EQ(answer->at("quarantined"), "file");
  EXPECT_EQ(read_file(fake.dir / "quarantine" / "file"), "z");
}

}  // namespace
}  // namespace yarvo::security
