#include "tests/fakes/fake_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/spawn.h"
#include "tests/support/waiting.h"

namespace yarvo::fakes {
namespace {

using ::testing::ElementsAre;
using testing::exit_code;
using ::testing::IsEmpty;
using ::testing::SizeIs;

Captured run_with(const FakeTools& tools, std::vector<std::string> argv,
                  std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  SpawnOptions options;
  options.argv = std::move(argv);
  options.env = tools.environment();
  options.stderr_stream = ChildStream::Pipe;
  auto result = run_capture(options, limit);
  // A time-out is not an error here: it comes back as a good result with timed_out set. After a
  // real error the failure is recorded and the caller goes on with an empty Captured.
  EXPECT_TRUE(result.ok()) << result.error();
  return result.ok() ? *result : Captured{};
}

TEST(FakeTools, RecordArgumentsAndGiveTheirAnswer) {
  FakeTools tools;
  ASSERT_TRUE(
      tools.add("ufw", {.stdout_text = "Status: active\n", .stderr_text = "warn\n", .exit_code = 3}).ok());
  ASSERT_TRUE(tools.add("spd-say").ok());

  // Arguments that a shell or a naive log would mangle arrive whole.
  const std::vector<std::string> odd = {"allow", "22 /tcp", "it's \"quoted\"", "$HOME;`x`", "line\nbreak",
                                        "ünï",   ""};
  std::vector<std::string> argv = {"ufw"};
  argv.insert(argv.end(), odd.begin(), odd.end());
  const auto answer = run_with(tools, argv);
  EXPECT_EQ(answer.stdout_bytes, "Status: active\n");
  EXPECT_EQ(answer.stderr_bytes, "warn\n");
  EXPECT_EQ(exit_code(answer.wait_status), 3);
  // One call, whose list equals odd, down to the empty seventh argument. arguments() leaves the
  // tool's name out, while calls() keeps it as argv[0].
  EXPECT_THAT(tools.arguments("ufw"), ElementsAre(odd));

  const auto quiet = run_with(tools, {"spd-say", "hello"});
  EXPECT_EQ(quiet.stdout_bytes, "");
  EXPECT_EQ(exit_code(quiet.wait_status), 0);
  const auto calls = tools.calls("spd-say");
  ASSERT_THAT(calls, SizeIs(1));
  EXPECT_THAT(calls[0].argv, ElementsAre("spd-say", "hello"));
  EXPECT_FALSE(calls[0].cwd.empty());

  // A new answer for the next call; the calls so far can be forgotten.
  ASSERT_TRUE(tools.add("ufw", {.stdout_text = "Status: inactive\n"}).ok());
  // Without this, the log would still hold the first ufw call and the check for a single list
  // would fail.
  tools.clear_calls("ufw");
  const auto again = run_with(tools, {"ufw", "status"});
  EXPECT_EQ(again.stdout_bytes, "Status: inactive\n");
  EXPECT_EQ(exit_code(again.wait_status), 0);
  EXPECT_THAT(tools.arguments("ufw"), ElementsAre(ElementsAre("status")));
  EXPECT_THAT(tools.calls("systemctl"), IsEmpty());
}

TEST(FakeTools, WrapperPassesThroughToTheNextTool) {
  FakeTools tools;
  ASSERT_TRUE(tools.add("pkexec", {.passthrough = true}).ok());
  ASSERT_TRUE(tools.add("systemctl", {.stdout_text = "active\n", .exit_code = 4}).ok());
  // pkexec logs its three arguments and then runs them as a command, so the output and the 4 are
  // systemctl's, which logs only the two after its own name.
  const auto answer = run_with(tools, {"pkexec", "systemctl", "is-active", "ssh"});
  EXPECT_EQ(answer.stdout_bytes, "active\n");
  EXPECT_EQ(exit_code(answer.wait_status), 4);
  EXPECT_THAT(tools.arguments("pkexec"), ElementsAre(ElementsAre("systemctl", "is-active", "ssh")));
  EXPECT_THAT(tools.arguments("systemctl"), ElementsAre(ElementsAre("is-active", "ssh")));
}

TEST(FakeTools, ConcurrentCallsAreEachLoggedWhole) {
  FakeTools tools;
  ASSERT_TRUE(tools.add("renice").ok());
  // The final wait keeps sh alive until all 24 background calls have ended; without it the log
  // could be read too early.
  const auto answer =
      run_with(tools, {"sh", "-c", "for i in $(seq 1 24); do renice -n 5 -p \"$i\" & done; wait"});
  ASSERT_EQ(exit_code(answer.wait_status), 0) << answer.stderr_bytes;
  const auto lists = tools.arguments("renice");
  ASSERT_THAT(lists, SizeIs(24));
  std::set<std::string> pids;
  for (const auto& list : lists) {
    ASSERT_THAT(list, SizeIs(4));
    // For "-n 5 -p 7" this is "7". The set drops duplicates, so 24 entries mean that no call was
    // lost or logged twice.
    pids.insert(list[3]);
  }
  EXPECT_THAT(pids, SizeIs(24));
}

TEST(FakeTools, ASleepingToolMeetsTheTimeLimit) {
  FakeTools tools;
  ASSERT_TRUE(tools.add("nvidia-smi", {.sleep_seconds = 30}).ok());
  const auto answer = run_with(tools, {"nvidia-smi"}, std::chrono::milliseconds(300));
  EXPECT_TRUE(answer.timed_out);
  // The call is in the log although the tool was cut off in its sleep, so it has to be logged
  // before the sleep starts.
  EXPECT_THAT(tools.arguments("nvidia-smi"), SizeIs(1));
}

TEST(FakeTools, ACrashingToolEndsByItsSignal) {
  FakeTools tools;
  ASSERT_TRUE(tools.add("pkexec", {.exit_code = 3, .kill_signal = SIGKILL}).ok());
  const auto answer = run_with(tools, {"pkexec", "apt-get"});
  // The signal wins over the exit code of 3. WTERMSIG has a meaning only once WIFSIGNALED holds.
  EXPECT_TRUE(WIFSIGNALED(answer.wait_status) && WTERMSIG(answer.wait_status) == SIGKILL)
      << answer.wait_status;
  EXPECT_THAT(tools.arguments("pkexec"), ElementsAre(ElementsAre("apt-get")));
}

// The fakes on this process's own PATH, with TMPDIR and HOME of their own,
// until the object ends; tools can still be added with nothing else on PATH.
TEST(FakeToolsOnPath, StandInForTheWholeProcessUntilTheyEnd) {
  // Copies the value, since the pointer from getenv may not outlive a change of the variable, and
  // keeps unset apart from empty.
  const auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  const auto before = std::vector{variable("PATH"), variable("TMPDIR"), variable("HOME")};
  // Sets no environment, unlike run_with, so the fakes are found through this process's own PATH.
  // The result is returned unchecked because one run below must fail.
  const auto run = [](std::vector<std::string> argv) {
    SpawnOptions options;
    options.argv = std::move(argv);
    return run_capture(options);
  };
  {
    FakeToolsOnPath tools;
    EXPECT_EQ(variable("TMPDIR"), tools.tmp().string());
    EXPECT_EQ(variable("HOME"), tools.home().string());
    ASSERT_TRUE(tools.add("xdg-open", {.exit_code = 5}).ok());
    const auto opened = run({"xdg-open", "file.deb"});
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(exit_code(opened->wait_status), 5);

    tools.only_fakes_on_path();
    // Error 2 is ENOENT: the real ls can no longer be found.
    const auto missing = run({"ls"});
    ASSERT_FALSE(missing.ok());
    EXPECT_THAT(missing.error(), ::testing::HasSubstr("os error 2"));
    ASSERT_TRUE(tools.add("ls").ok());
    ASSERT_TRUE(run({"ls", "-l"}).ok());
    EXPECT_THAT(tools.arguments("xdg-open"), ElementsAre(ElementsAre("file.deb")));
    EXPECT_THAT(tools.arguments("ls"), ElementsAre(ElementsAre("-l")));
  }
  EXPECT_EQ((std::vector{variable("PATH"), variable("TMPDIR"), variable("HOME")}), before);
}

TEST(FakeTools, RejectsNamesThatAreNotToolNames) {
  FakeTools tools;
  for (const std::string name : {"../escape", "a/b"}) {
    SCOPED_TRACE(name);
    auto added = tools.add(name);
    ASSERT_FALSE(added.ok());
    EXPECT_THAT(added.error(), ::testing::HasSubstr("not a tool name"));
  }
}

}  // namespace
}  // namespace yarvo::fakes
