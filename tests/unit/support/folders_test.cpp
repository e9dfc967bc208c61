#include "support/folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>

#include "tests/support/environment.h"

namespace yarvo {
namespace {

TEST(JoinFolder, OneSlashBetweenFolderAndName) {
  const std::pair<const char*, const char*> cases[] = {
      {"/tmp/x", "/tmp/x/name"},
      {"/tmp/x/", "/tmp/x/name"},
      {"/tmp/x//", "/tmp/x/name"},
      {"/", "/name"},
      {"", "/name"},
      {"rel/", "rel/name"},
  };
  for (auto [folder, joined] : cases) EXPECT_EQ(join_folder(folder, "name"), joined) << folder;
}

// A listing as a file system gives it: names, failed reads, then the end.
struct ScriptedListing {
  std::deque<std::optional<std::string>> reads;  // nothing: a failed read
  int reads_after_the_end = 0;

  std::optional<std::string> operator()(bool& failed) {
    if (reads.empty()) {
      ++reads_after_the_end;
      return std::nullopt;
    }
    auto read = std::move(reads.front());
    reads.pop_front();
    failed = !read.has_value();
    return read;
  }
};

TEST(FolderEntryNames, AFailedReadIsPassedOver) {
  ScriptedListing listing{
      {"a.desktop", std::nullopt, "b.desktop", std::nullopt, std::nullopt, ".", "..", "c.desktop"}};
  EXPECT_EQ(collect_entry_names(std::ref(listing)),
            (std::vector<std::string>{"a.desktop", "b.desktop", "c.desktop"}));
  EXPECT_EQ(listing.reads_after_the_end, 1);

  // A failure that does not go away ends the listing.
  ScriptedListing broken{{"a.desktop"}};
  broken.reads.insert(broken.reads.end(), 100, std::nullopt);
  broken.reads.push_back("never.desktop");
  EXPECT_EQ(collect_entry_names(std::ref(broken)), (std::vector<std::string>{"a.desktop"}));
  EXPECT_GT(broken.reads.size(), 1u);
}

TEST(FolderEntryNames, ListsARealFolder) {
  const auto folder = yarvo::testing::make_temp_dir("folder-names");
  std::ofstream(folder / "file") << "x";
  std::filesystem::create_directory(folder / "sub");
  std::filesystem::create_symlink(folder / "missing", folder / "dangling");
  auto names = folder_entry_names(folder.string());
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"dangling", "file", "sub"}));
  EXPECT_FALSE(folder_entry_names((folder / "file").string()));
  EXPECT_FALSE(folder_entry_names((folder / "missing").string()));
}

}  // namespace
}  // namespace yarvo
