// Which commands a local page may call, by window: the project's access table
// in the real window shell, with the shell's router behind it.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>

#include "support/json.h"
#include "support/spawn.h"
#include "tests/support/environment.h"

namespace yarvo {
namespace {

using namespace std::chrono_literals;

Json refused(const std::string& key) {
  return {{"ok", false}, {"error", "Command " + key + " not allowed by ACL"}};
}

TEST(LocalPageAccess, TheMainWindowMaySpeakButNotAskStatusAndNoPageRetitlesOrMakesATray) {
  YARVO_REQUIRE_DISPLAY();
  SpawnOptions options;
  options.argv = {LOCAL_PAGE_APP};
  options.stderr_stream = ChildStream::Pipe;
  auto run = run_capture(std::move(options), 60s);
  ASSERT_TRUE(run.ok()) << run.error();
  ASSERT_FALSE(run->timed_out) << run->stdout_bytes << run->stderr_bytes;

  std::map<std::string, Json> by_window;
  std::istringstream lines(run->stdout_bytes);
  for (std::string word, label, rest; lines >> word >> label && std::getline(lines, rest);) {
    if (word == "REPORT") by_window[label] = Json::parse(rest, nullptr, false);
  }
  ASSERT_EQ(by_window.size(), 2u) << run->stdout_bytes << run->stderr_bytes;

  const Json& main = by_window["main"];
  EXPECT_EQ(main["origin"], "yarvo://localhost") << main.dump();
  EXPECT_EQ(main["tts_available"]["ok"], true) << main.dump();
  EXPECT_TRUE(main["tts_available"]["value"].is_boolean()) << main.dump();
  EXPECT_EQ(main["status"], refused("status"));
  EXPECT_EQ(main["plugin:tray|new"], Json({{"ok", false}, {"error", "plugin tray not found"}}));
  EXPECT_EQ(main["plugin:window|set_title"], refused("plugin:window|set_title"));
  // The title stayed what the shell gave the window.
  EXPECT_EQ(main["plugin:window|title"], Json({{"ok", true}, {"value", "main"}}));

  // The splash window has no grant at all, for local pages neither.
  const Json& splash = by_window["splash"];
  for (const char* key :
       {"tts_available", "status", "plugin:tray|new", "plugin:window|set_title", "plugin:window|title"}) {
    EXPECT_EQ(splash[key], refused(key)) << splash.dump();
  }
}

}  // namespace
}  // namespace yarvo
