// The file manager's and the terminal's rows as this build wires them: every
// family's bindings, and the states the setup hook registers for the build's
// own panel. In a build for another panel each row refuses before its body
// does anything.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "src/config/build_settings.h"
#include "src/setup/family_states.h"
#include "tests/unit/router_files/routed_calls.h"

namespace yarvo::router::testing {
namespace {

using ::testing::StartsWith;

constexpr const char* kFileRefusal = "file commands are only available in the File Manager app";
constexpr const char* kTerminalRefusal = "terminal commands are only available in the Terminal app";

class BuildPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (config::kPanelAddress.find("app/file-manager") != std::string_view::npos ||
        config::kPanelAddress.find("app/terminal") != std::string_view::npos)
      GTEST_SKIP() << "this build is made for the file manager or the terminal";
    setup::register_terminal_state(calls_.states(), config::kPanelAddress);
  }

  RoutedCalls calls_{Router(all_family_bindings())};
};

struct RefusalCase {
  const char* command;
  const char* args;
  std::string text;  // a prefix when `prefix`
  bool prefix;
};

TEST_F(BuildPanel, FileAndTerminalRowsRefuseOutsideTheirPanels) {
  const std::string not_managed = "state not managed for field `state` on command ";
  const RefusalCase cases[] = {
      {"fm_roots", "{}", kFileRefusal, false},
      {"fm_list", R"({"path":"/"})", kFileRefusal, false},
      {"fm_search", R"({"root":"/","query":"etc"})", kFileRefusal, false},
      // Nothing is created, copied or trashed.
      {"fm_mkdir", R"({"path":"/tmp/yarvo-router-files-never"})", kFileRefusal, false},
      {"fm_copy", R"({"sources":["/etc/hostname"],"dest":"/tmp"})", kFileRefusal, false},
      {"fm_trash", R"({"paths":["/tmp/yarvo-router-files-never"]})", kFileRefusal, false},
      {"fm_open", R"({"path":"/"})", kFileRefusal, false},
      // The page's arguments are taken before the panel is looked at.
      {"fm_list", "{}",
       "invalid args `path` for command `fm_list`: command fm_list missing required key path", false},
      {"fm_rename", R"({"path":"/a","name":null})", "invalid args `name` for command `fm_rename`: ", true},
      {"pty_shells", "{}", kTerminalRefusal, false},
      // No terminal state in this build: refused before the arguments.
      {"pty_spawn", "{}", not_managed + "`pty_spawn`", true},
      {"pty_write", R"({"data":5})", not_managed + "`pty_write`", true},
      {"pty_resize", R"({"id":1,"cols":80,"rows":24})", not_managed + "`pty_resize`", true},
      {"pty_kill", R"({"id":1})", not_managed + "`pty_kill`", true},
  };
  for (const auto& c : cases) {
    const std::string error = calls_.error_of(c.command, Json::parse(c.args));
    if (c.prefix) {
      EXPECT_THAT(error, StartsWith(c.text)) << c.command << " " << c.args;
    } else {
      EXPECT_EQ(error, c.text) << c.command << " " << c.args;
    }
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/yarvo-router-files-never"));
}

}  // namespace
}  // namespace yarvo::router::testing
