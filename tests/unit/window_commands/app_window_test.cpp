#include "src/window_commands/app_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/waiting.h"

namespace yarvo::window_commands {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPanel = "https://app.yarvo.example/app/simulation?standalone=1&sv=1.0.0.85";

using yarvo::testing::eventually;
using yarvo::testing::read_file;

// Stands in for the shell's own executable: writes its pid, working folder
// and arguments (one a line) and ends.
class SecondInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = yarvo::testing::make_temp_dir("app-window");
    program_ = dir_ / "fake-shell";
    log_ = dir_ / "started.log";
    std::ofstream(program_)
        << "#!/bin/sh\n{ echo \"$$\"; pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '"
        << log_.string() << ".tmp'\nmv '" << log_.string() << ".tmp' '" << log_.string() << "'\n";
    fs::permissions(program_, fs::perms::owner_all);
  }

  ExecutableLocator fake_locator() {
    return [this]() -> Result<std::string> {
      ++lookups_;
      return program_.string();
    };
  }

  std::vector<std::string> logged_lines() {
    std::istringstream in(read_file(log_));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path dir_, program_, log_;
  int lookups_ = 0;
};

TEST_F(SecondInstance, StartsWithTheSerialisedAddressAloneAndIsReaped) {
  auto answer =
      yarvo_open_app_window("HTTPS://App.Yarvo.Example:443/app/battle/../sim?x=1#f", kPanel, fake_locator());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, Json(nullptr));

  ASSERT_TRUE(eventually([&] { return fs::exists(log_); })) << "the second instance never ran";
  const auto lines = logged_lines();
  ASSERT_EQ(lines.size(), 3u) << read_file(log_);
  EXPECT_EQ(lines[1], fs::current_path().string());  // our working folder
  EXPECT_EQ(lines[2], "https://app.yarvo.example/app/sim?x=1#f");

  // Nobody waits for it in the command, yet it must not stay a zombie.
  const fs::path proc = fs::path("/proc") / lines[0];
  EXPECT_TRUE(eventually([&] { return !fs::exists(proc); })) << "pid " << lines[0] << " was never reaped";
}

TEST_F(SecondInstance, RefusedAddressesStartNothing) {
  struct Case {
    std::string url;
    std::string_view panel;
    std::string error;
  } cases[] = {
      {"https://evil.example/app/simulation", kPanel, "foreign host refused"},
      {"http://app.yarvo.example/app/simulation", kPanel, "foreign host refused"},
      {"/app/simulation", kPanel, "bad address"},
      {"https://app.yarvo.example/", "not a panel", "yarvo_open_app_window: no panel address"},
  };
  for (const auto& c : cases) {
    auto answer = yarvo_open_app_window(c.url, c.panel, fake_locator());
    ASSERT_FALSE(answer.ok()) << c.url;
    EXPECT_EQ(answer.error(), c.error) << c.url;
  }
  EXPECT_EQ(lookups_, 0);  // nothing was even looked up, let alone started
}

TEST_F(SecondInstance, LookupAndStartFailuresAnswerTheirText) {
  auto no_path = yarvo_open_app_window("https://app.yarvo.example/", kPanel, []() -> Result<std::string> {
    return Err{"readlink failed (os error 2)"};
  });
  ASSERT_FALSE(no_path.ok());
  EXPECT_EQ(no_path.error(), "readlink failed (os error 2)");

  const std::string missing = (dir_ / "no-such-shell").string();
  auto not_started = yarvo_open_app_window("https://app.yarvo.example/", kPanel,
                                           [&]() -> Result<std::string> { return missing; });
  ASSERT_FALSE(not_started.ok());
  EXPECT_EQ(not_started.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace yarvo::window_commands
