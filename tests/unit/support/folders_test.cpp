#include "support/folders.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace yarvo
