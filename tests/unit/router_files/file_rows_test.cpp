// The file manager's rows through the router, bound for the File Manager
// panel: the page's arguments reach the right parameters, and the answers
// and error texts are the page's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/file_manager/file_manager.h"
#include "src/router/bind_file_manager.h"
#include "tests/support/environment.h"
#include "tests/unit/file_manager/file_tree.h"
#include "tests/unit/router_files/routed_calls.h"

namespace yarvo::router::testing {
namespace {

namespace fs = std::filesystem;
using file_manager::testing::kFileManagerPanel;
using file_manager::testing::write_file;
using ::testing::ElementsAre;
using ::testing::StartsWith;

Router file_router() {
  Bindings bindings;
  bind_file_manager_rows(bindings, kFileManagerPanel);
  return Router(std::move(bindings));
}

std::vector<std::string> names_of(const Json& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.at("name"));
  return names;
}

class FileRows : public ::testing::Test {
 protected:
  FileRows() {
    write_file(dir_ / "b.txt", "hello");
    write_file(dir_ / "a.TXT", "");
    fs::create_directory(dir_ / "Docs");
  }
  std::string at(const std::string& name) const { return (dir_ / name).native(); }

  const fs::path dir_ = yarvo::testing::make_temp_dir("router-files");
  RoutedCalls calls_{file_router()};
};

TEST_F(FileRows, BrowsingAnswersTheFolderAsTheFamilyDescribesIt) {
  const Json listing = calls_.value_of("fm_list", {{"path", dir_.native()}});
  EXPECT_THAT(names_of(listing.at("entries")), ElementsAre("Docs", "a.TXT", "b.txt"));
  EXPECT_EQ(listing.at("parent"), dir_.parent_path().native());
  EXPECT_EQ(listing.at("path"), dir_.native());
  const Json& file = listing.at("entries").at(2);
  EXPECT_EQ(file.at("path"), at("b.txt"));
  EXPECT_EQ(file.at("size"), 5u);
  EXPECT_EQ(file.at("ext"), "txt");
  // The answer is sent as written here: members in byte order of their names.
  EXPECT_THAT(listing.dump(), StartsWith(R"({"entries":[{"created":)"));

  EXPECT_EQ(calls_.value_of("fm_props", {{"path", dir_.native()}}).at("contains"),
            (Json{{"bytes", 5}, {"dirs", 1}, {"files", 2}}));
  EXPECT_EQ(calls_.value_of("fm_preview", {{"path", at("b.txt")}}),
            (Json{{"kind", "text"}, {"text", "hello"}, {"truncated", false}}));

  // A missing or null limit is the table's 500; a given one is passed on.
  const Json without_limit{{"root", dir_.native()}, {"query", "TXT"}};
  Json null_limit = without_limit;
  null_limit["limit"] = nullptr;
  for (const Json& args : {without_limit, null_limit}) {
    const Json found = calls_.value_of("fm_search", args);
    EXPECT_EQ(found.at("entries").size(), 2u) << args.dump();
    EXPECT_EQ(found.at("complete"), true) << args.dump();
  }
  const Json capped = calls_.value_of("fm_search", {{"root", dir_.native()}, {"query", "TXT"}, {"limit", 1}});
  EXPECT_EQ(capped.at("entries").size(), 1u);
  EXPECT_EQ(capped.at("complete"), false);

  const Json roots = calls_.value_of("fm_roots");
  EXPECT_EQ(roots.at("sep"), "/");
  EXPECT_EQ(roots.at("drives").at(0), (Json{{"name", "/"}, {"path", "/"}}));
}

TEST_F(FileRows, ListingReachesThePageAsTheBytesOfTheValueAnswer) {
  // Names that need escapes or replacement characters, a hidden file, a
  // link that leads nowhere.
  for (const char* name :
       {"quote\"back\\slash", "tab\tline\n\x01\x7f", "caf\xC3\xA9.JPG", "bad\xFF\xFE", ".hidden"})
    write_file(dir_ / name, "abc");
  fs::create_symlink("gone", dir_ / "dangling");
  for (const std::string& path : {dir_.native(), dir_.native() + "/"}) {
    const auto value = file_manager::fm_list(path);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(calls_.text_of("fm_list", {{"path", path}}), to_compact_json(shell::Reply::ok_envelope(*value)))
        << path;
  }
  EXPECT_EQ(calls_.text_of("fm_list", {{"path", at("missing")}}),
            "{\"error\":\"No such file or directory (os error 2)\",\"ok\":false}");
}

TEST_F(FileRows, ChangesTakeEachArgumentInItsPlace) {
  EXPECT_EQ(calls_.value_of("fm_mkdir", {{"path", at("new")}}), (Json{{"path", at("new")}}));
  EXPECT_EQ(calls_.value_of("fm_new_file", {{"path", at("new/note.txt")}}),
            (Json{{"path", at("new/note.txt")}}));
  EXPECT_EQ(calls_.value_of("fm_new_file", {{"path", at("new/note.txt")}}),
            (Json{{"path", at("new/note (2).txt")}}));
  EXPECT_EQ(calls_.value_of("fm_rename", {{"path", at("new/note.txt")}, {"name", "renamed.txt"}}),
            (Json{{"path", at("new/renamed.txt")}}));
  EXPECT_EQ(calls_.value_of("fm_copy", {{"sources", {at("b.txt"), at("a.TXT")}}, {"dest", at("Docs")}}),
            (Json{{"done", 2}}));
  EXPECT_EQ(file_manager::testing::read_file(dir_ / "Docs" / "b.txt"), "hello");
  EXPECT_EQ(calls_.value_of("fm_move", {{"sources", {at("new/renamed.txt")}}, {"dest", dir_.native()}}),
            (Json{{"done", 1}}));
  EXPECT_TRUE(fs::exists(dir_ / "renamed.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "new" / "renamed.txt"));
}

TEST_F(FileRows, BadArgumentsAndFailuresAnswerTheirTexts) {
  const ErrorCase cases[] = {
      {"fm_list", {{"path", 5}}, "invalid args `path` for command `fm_list`: ", true},
      {"fm_copy", {{"sources", "a"}, {"dest", "/"}}, "invalid args `sources` for command `fm_copy`: ", true},
      {"fm_copy",
       {{"sources", {at("b.txt")}}},
       "invalid args `dest` for command `fm_copy`: command fm_copy missing required key dest",
       false},
      {"fm_search",
       {{"root", "/"}, {"query", "x"}, {"limit", -1}},
       "invalid args `limit` for command `fm_search`: ",
       true},
      {"fm_trash", {{"paths", {at("b.txt"), 1}}}, "invalid args `paths` for command `fm_trash`: ", true},
      {"fm_rename", {{"path", at("b.txt")}, {"name", "x/y"}}, "invalid name", false},
      {"fm_rename",
       {{"path", at("b.txt")}, {"name", "a.TXT"}},
       "a file with this name already exists",
       false},
      {"fm_list", {{"path", at("missing")}}, "No such file or directory (os error 2)", false},
      {"fm_list", {{"path", at("b.txt")}}, "Not a directory (os error 20)", false},
      {"fm_props", {{"path", at("missing")}}, "not found", false},
  };
  calls_.expect_errors(cases);
  // Nothing was trashed or renamed on the way.
  EXPECT_EQ(file_manager::testing::read_file(dir_ / "b.txt"), "hello");
}

}  // namespace
}  // namespace yarvo::router::testing
