// The shell's own bindings: every routed row of the command table has a
// body, so no page call meets the answer for an unbound row.

#include <gtest/gtest.h>

#include "src/config/command_table.h"
#include "src/router/router.h"

namespace yarvo::router {
namespace {

TEST(FamilyBindings, EveryRoutedRowIsBound) {
  const Bindings bindings = all_family_bindings();
  int rows = 0;
  for (const config::CommandSpec& spec : config::kCommands) {
    if (!spec.routed) continue;
    ++rows;
    EXPECT_NE(bindings.row(spec), nullptr) << spec.name;
  }
  EXPECT_EQ(rows, static_cast<int>(config::kRoutedCommandCount));
}

}  // namespace
}  // namespace yarvo::router
