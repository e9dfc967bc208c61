/*
 * Checks path functions that work on the text alone: last name, parent, renaming, extension and
 * prefix. The paths are plain literals and no files are created for them. Each table row gives the
 * input and the full expected result.
 */
#include "src/file_manager/path_lexics.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace yarvo::file_manager {
namespace {

// An absent parent and an empty one differ: "/" has none, while "a" has the empty path as its
// parent.
struct LexicsCase {
  const char* path;
  std::optional<std::string> name;
  std::optional<std::string> parent;
  std::string renamed;  // with_last_name(path, "x")
};

TEST(PathLexics, NameParentAndRenameFollowTheComponents) {
  // Doubled slashes and a "." inside a path drop out, but a leading "." stays. A path ending in
  // ".." has no last name, so renaming appends: "a/.." becomes "a/../x".
  const LexicsCase cases[] = {
      {"/", std::nullopt, std::nullopt, "/x"},
      {"", std::nullopt, std::nullopt, "x"},
      {"a", "a", "", "x"},
      {"/a", "a", "/", "/x"},
      {"a/b/", "b", "a", "a/x"},
      {"a//b", "b", "a", "a/x"},
      {"a/./b", "b", "a", "a/x"},
      {"a/.", "a", "", "x"},
      {"./a", "a", ".", "./x"},
      {".", std::nullopt, "", "./x"},
      {"a/..", std::nullopt, "a", "a/../x"},
      {"/home/u/report.", "report.", "/home/u", "/home/u/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto name = last_name(c.path);
    EXPECT_EQ(name ? std::optional<std::string>(std::string(*name)) : std::nullopt, c.name);
    EXPECT_EQ(parent_path(c.path), c.parent);
    EXPECT_EQ(with_last_name(c.path, "x"), c.renamed);
  }
}

TEST(PathLexics, ExtensionIsTheTextAfterTheLastDotOfANameThatDoesNotStartThere) {
  struct Case {
    const char* name;
    std::string stem;
    std::optional<std::string> extension;
  };
  // An empty extension means a final dot, no extension means no usable dot. In "..x" the last dot
  // is the second character, leaving "." as the stem; ".." is kept whole.
  const Case cases[] = {
      {"archive.tar.gz", "archive.tar", "gz"},
      {"report.", "report", ""},
      {".bashrc", ".bashrc", std::nullopt},
      {"..", "..", std::nullopt},
      {"..x", ".", "x"},
      {"notes", "notes", std::nullopt},
      {"Photo.JPG", "Photo", "JPG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parts = split_extension(c.name);
    EXPECT_EQ(std::string(parts.stem), c.stem);
    EXPECT_EQ(parts.extension ? std::optional<std::string>(std::string(*parts.extension)) : std::nullopt,
              c.extension);
  }
}

TEST(PathLexics, ComponentPrefixIgnoresSlashesButResolvesNothing) {
  EXPECT_TRUE(has_component_prefix("/a/b/c", "/a/b"));
  EXPECT_TRUE(has_component_prefix("/a/b/", "/a//b"));
  EXPECT_TRUE(has_component_prefix("/a/b", "/a/b"));
  // Whole components are compared, so "bc" does not match "b" although the text begins the same.
  EXPECT_FALSE(has_component_prefix("/a/bc", "/a/b"));
  EXPECT_FALSE(has_component_prefix("/a", "/a/b"));
  EXPECT_FALSE(has_component_prefix("a/b", "/a"));
  // The ".." is not collapsed, so the second component is "x" and the prefix fails.
  EXPECT_FALSE(has_component_prefix("/a/x/../b/c", "/a/b"));
}

}  // namespace
}  // namespace yarvo::file_manager
