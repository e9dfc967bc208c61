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
  std::string current = {};
  int reads_after_the_end = 0;

  const char* operator()(bool& failed) {
    if (reads.empty()) {
      ++reads_after_the_end;
      return nullptr;
    }
    auto read = std::move(reads.front());
    reads.pop_front();
    failed = !read.has_value();
    if (!read) return nullptr;
    current = std::move(*read);
    return current.c_str();
  }

  std::vector<std::string> names() {
    std::vector<std::string> listed;
    while (const char* name = next_listed_name(std::ref(*this))) listed.emplace_back(name);
    return listed;
  }
};

TEST(FolderEntryNames, AFailedReadIsPassedOver) {
  ScriptedListing listing{
      {"a.desktop", std::nullopt, "b.desktop", std::nullopt, std::nullopt, ".", "..", "c.desktop"}};
  EXPECT_EQ(listing.names(), (std::vector<std::string>{"a.desktop", "b.desktop", "c.desktop"}));
  EXPECT_EQ(listing.reads_after_the_end, 1);

  // A failure that does not go away ends the listing.
  ScriptedListing broken{{"a.desktop"}};
  broken.reads.insert(broken.reads.end(), 100, std::nullopt);
  broken.reads.push_back("never.desktop");
  EXPECT_EQ(broken.names(), (std::vector<std::string>{"a.desktop"}));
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
