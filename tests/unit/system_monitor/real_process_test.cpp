// Real children started by the tests themselves: nothing here signals or
// renices a process that a test did not start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "src/system_monitor/system_monitor.h"
#include "support/spawn.h"
#include "tests/support/environment.h"
#include "tests/support/waiting.h"

namespace yarvo::sysmon {
namespace {

using namespace std::chrono_literals;

using yarvo::testing::eventually;
using yarvo::testing::gone_or_zombie;

TEST(RunCaptureStdout, RealToolsAndTheirLimits) {
  SpawnToolRunner runner;
  // The arguments reach the tool as given, without a shell, so "a b" stays one argument.
  EXPECT_EQ(run_capture_stdout(runner, "printf", {"%s|%s", "a b", "c"}), "a b|c");
  // Only standard output is captured, and the exit code 3 does not discard it. The octal escape
  // prints the byte 0xFF, which is not UTF-8 and becomes U+FFFD.
  EXPECT_EQ(run_capture_stdout(runner, "sh", {"-c", "printf 'ok\\377'; echo err >&2; exit 3"}),
            "ok\xEF\xBF\xBD");
  // A tool that cannot be started looks the same as one that prints nothing; callers get no error.
  EXPECT_EQ(run_capture_stdout(runner, "yarvo-no-such-tool", {}), "");

  // Even "early", printed well before the 200 ms are over, is dropped, so a partial listing is
  // never taken for a whole one.
  SpawnToolRunner hasty(200ms);
  EXPECT_EQ(run_capture_stdout(hasty, "sh", {"-c", "echo early; exec sleep 30"}), "")
      << "a tool that outlives its limit counts as printing nothing";

  EXPECT_EQ(runner.run_and_wait("sh", {"-c", "exit 0"}), std::optional<int>(0));
  // The result is a raw wait status, so exit code 4 has to be unpacked with WEXITSTATUS; only
  // success can be compared with 0 directly.
  const auto failed = runner.run_and_wait("sh", {"-c", "exit 4"});
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(WEXITSTATUS(*failed), 4);
  EXPECT_FALSE(runner.run_and_wait("yarvo-no-such-tool", {}).has_value());
}

TEST(SysmonRunReal, AnswersAtOnceAndTheChildIsReaped) {
  const auto dir = yarvo::testing::make_temp_dir("sysmon-run");
  const auto pid_file = dir / "pid";
  auto env = system_sysmon_env();
  // $$ is the shell's pid, and exec keeps it, so the file names the process that goes on as the
  // sleep.
  const auto answer = sysmon_run(env, "echo $$ > '" + pid_file.string() + "'; exec sleep 5");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_TRUE(answer->is_null());

  pid_t pid = 0;
  // The file may be missing or still empty at first; reading a number fails until the shell has
  // written it, and the check is repeated.
  ASSERT_TRUE(eventually([&] {
    std::ifstream in(pid_file);
    return static_cast<bool>(in >> pid);
  }));
  EXPECT_FALSE(gone_or_zombie(pid)) << "the command line still runs after the answer";
  EXPECT_EQ(::getsid(pid), pid) << "it runs in a session of its own";
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // A zombie keeps its /proc entry, so only a child that was reaped makes the path vanish. The
  // test never waits for the child itself.
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }))
      << "the ended child leaves no zombie behind";

  EXPECT_EQ(sysmon_run(env, "   ").error(), "empty");
}

TEST(SysmonKillReal, EndsATreeStartedByTheTest) {
  SpawnOptions options;
  // Every parent execs into a sleep so that no shell exits on its own when a
  // child is signalled first, which would make the count of ended depend on timing.
  options.argv = {"sh", "-c", "sleep 60 & sleep 60 & sh -c 'sleep 60 & exec sleep 61' & exec sleep 62"};
  // The tree is the top process, two sleeps and an inner shell on the first level, and one sleep
  // below the inner shell: five processes, four of them descendants.
  auto child = spawn_child(options);
  ASSERT_TRUE(child.ok()) << child.error();
  const pid_t top = child->pid;

  auto env = system_sysmon_env();
  Guarded<SysmonState> state(env.files, env.clock);
  // Wait until the shells have started all four descendants.
  std::vector<std::uint32_t> descendants;
  ASSERT_TRUE(eventually([&] {
    const auto listing = sysmon_processes(env, state);
    if (!listing) return false;
    std::set<std::uint32_t> family{static_cast<std::uint32_t>(top)};
    // Each attempt starts from nothing, or pids found by an earlier one would be counted twice.
    descendants.clear();
    // A child joins only when its parent is already in the family. Should the listing show a
    // grandchild before its parent, a later round picks it up, and insert().second keeps a pid
    // from being added twice.
    for (int round = 0; round < 3; ++round)
      for (const auto& record : (*listing)["processes"])
        if (record["ppid"].is_number() && family.contains(record["ppid"].get<std::uint32_t>()) &&
            family.insert(record["pid"].get<std::uint32_t>()).second)
          descendants.push_back(record["pid"]);
    return descendants.size() == 4;
  }));

  const auto answer = sysmon_kill(env, state, static_cast<std::uint32_t>(top), true);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ((*answer)["asked"], 5);
  EXPECT_EQ((*answer)["ended"], 5);
  // The top process is a direct child of the test and has to be reaped here; its status also shows
  // that a signal ended it.
  const auto status = wait_child(top);
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(WIFSIGNALED(*status));
  // The descendants are not children of the test, so it cannot wait for them, and a zombie that
  // its new parent has not reaped yet is accepted as ended.
  for (const auto pid : descendants)
    EXPECT_TRUE(eventually([&] { return gone_or_zombie(static_cast<pid_t>(pid)); })) << pid;

  // These pids are the live test program and its parent, so the refusal has to come before any
  // signal.
  const auto self = sysmon_kill(env, state, static_cast<std::uint32_t>(::getpid()), false);
  EXPECT_EQ(self.error(), "this process cannot be ended");
  const auto parent = sysmon_kill(env, state, static_cast<std::uint32_t>(::getppid()), false);
  EXPECT_EQ(parent.error(), "this process cannot be ended");
}

TEST(SysmonReal, ReadsThisMachine) {
  auto env = system_sysmon_env();
  Guarded<SysmonState> state(env.files, env.clock);
  const auto snapshot = sysmon_snapshot(env, state);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  EXPECT_GE((*snapshot)["cpu"]["logical"].get<int>(), 1);
  EXPECT_GT((*snapshot)["memory"]["total"].get<std::uint64_t>(), 0u);
  // 0 is what an unreadable uptime gives, so a larger value shows that the file was read.
  EXPECT_GT((*snapshot)["os"]["uptime"].get<std::uint64_t>(), 0u);
  EXPECT_GE((*snapshot)["processes"].get<int>(), 2);

  const auto listing = sysmon_processes(env, state);
  ASSERT_TRUE(listing.ok());
  Json self;
  for (const auto& record : (*listing)["processes"])
    if (record["pid"] == (*listing)["self"]) self = record;
  ASSERT_FALSE(self.is_null());
  EXPECT_EQ(self["ppid"], ::getppid());
  EXPECT_TRUE(self["user"].is_string());
  // This and the next check rely on the test program's file name containing system_monitor_test;
  // renaming the program breaks both.
  EXPECT_NE(self["cmd"].get<std::string>().find("system_monitor_test"), std::string::npos);
  EXPECT_TRUE(self["exe"].get<std::string>().ends_with("system_monitor_test"));
  // A process that reads its own state is on a processor at that moment, so no other status can be
  // expected.
  EXPECT_EQ(self["status"], "running");
}

}  // namespace
}  // namespace yarvo::sysmon
