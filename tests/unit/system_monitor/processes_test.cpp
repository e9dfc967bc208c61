/*
 * Runs process listing, tree kill and priority change against a fixture directory, a fake clock
 * and fakes that record signals and tool calls. A listing or kill test usually fills the fixture,
 * builds a Guarded<SysmonState> from the fake's files and clock, then passes fake.env() and that
 * state to the function under test. The order matters: building the state takes the first reading,
 * and later CPU and disk figures are differences from the reading before. The pid given to
 * fake.env() is the program's own, which the refusal rules compare against. Priority changes need
 * no state and show up as recorded renice calls.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "src/system_monitor/system_monitor.h"
#include "tests/unit/system_monitor/fixture.h"

namespace yarvo::sysmon {
namespace {

using namespace std::chrono_literals;
using testing::FakeEnv;
using Proc = testing::FixtureRoot::Proc;

// Tests pass kSelf as the program's own pid, and add_base_processes makes kParent its parent. Kill
// refuses both of them, while priority refuses only kSelf.
constexpr std::uint32_t kSelf = 4242;
constexpr std::uint32_t kParent = 4000;

// init, the shell's parent and the shell itself (with one thread of its own).
void add_base_processes(const testing::FixtureRoot& root) {
  // Two accounts, so that uid 0 is shown as "root" and uid 1000 as "me". A test that needs other
  // accounts overwrites this file before it builds its state.
  root.write("/etc/passwd", "root:x:0:0::/root:/bin/sh\nme:x:1000:1000::/home/me:/bin/sh\n");
  root.add_process({.pid = 1, .name = "init", .ppid = 0, .uid = 0});
  root.add_process({.pid = kParent, .name = "session", .uid = 1000});
  root.add_process({.pid = kSelf, .name = "yarvo", .ppid = kParent, .threads = 2, .uid = 1000});
  // The worker belongs to kSelf but names kParent as its parent, as a thread shares the parent of
  // its process. It must not be listed, yet its id is protected from kill like the process itself.
  root.add_thread(kSelf, {.pid = 4243, .name = "worker", .ppid = kParent});
}

// Gives a null value when no record has the pid, which is how the tests check that a process or
// thread is absent.
Json record_of(const Json& answer, std::uint32_t pid) {
  for (const auto& record : answer["processes"])
    if (record["pid"] == pid) return record;
  return nullptr;
}

TEST(SysmonProcesses, RecordsStatusesAndThreadsLeftOut) {
  FakeEnv fake;
  add_base_processes(fake.root);
  // Case matters for one letter and not for another: 'T' is stopped but 't' is other, while 'X'
  // and 'x' are both dead. Letters without a word of their own, even '?', come out as "other" and
  // the process stays listed.
  const struct {
    char letter;
    const char* word;
  } states[] = {{'R', "running"}, {'S', "sleeping"}, {'I', "sleeping"}, {'T', "stopped"}, {'Z', "zombie"},
                {'X', "dead"},    {'x', "dead"},     {'t', "other"},    {'D', "other"},   {'K', "other"},
                {'W', "other"},   {'P', "other"},    {'?', "other"}};
  std::uint32_t pid = 100;
  for (const auto& state : states) fake.root.add_process({.pid = pid++, .name = "p", .state = state.letter});
  Guarded<SysmonState> state(fake.root.files(), fake.clock);
  const auto answer = *sysmon_processes(fake.env(kSelf), state);
  EXPECT_EQ(answer["self"], kSelf);
  // Counting again from 100 pairs each row with the process made from it, so both loops must walk
  // the table in the same order.
  pid = 100;
  for (const auto& s : states) EXPECT_EQ(record_of(answer, pid++)["status"], s.word) << s.letter;
  EXPECT_TRUE(record_of(answer, 4243).is_null()) << "thread entries are not listed";
  // Three base processes and 13 state rows make 16; a listed worker thread would make it 17.
  EXPECT_EQ(answer["processes"].size(), 3 + std::size(states));
  const auto snapshot = *sysmon_snapshot(fake.env(kSelf), state);
  EXPECT_EQ(snapshot["processes"], 3 + std::size(states)) << "the snapshot counts processes, not threads";

  const auto init = record_of(answer, 1);
  // The fixture gave init parent 0, which is reported as no parent rather than as pid 0.
  EXPECT_TRUE(init["ppid"].is_null());
  EXPECT_EQ(init["user"], "root");
  EXPECT_TRUE(init["exe"].is_null());
  EXPECT_EQ(init["cmd"], "");
}

TEST(SysmonProcesses, NameRestoredFromExecutableOnlyForCutNames) {
  FakeEnv fake;
  // The kernel keeps at most 15 bytes of a process name, so only a name of exactly 15 bytes may
  // have been cut. It is then replaced by the executable's file name if that begins with it. The
  // 14-byte name stays although its executable begins the same way, and an unrelated or empty path
  // changes nothing. The last row also shows a byte that is not UTF-8 turning into U+FFFD.
  const struct {
    const char* name;
    const char* exe;
    const char* shown;
  } cases[] = {
      {"gnome-shell-cal", "/usr/libexec/gnome-shell-calendar-server", "gnome-shell-calendar-server"},
      {"gnome-shell-cal", "/usr/bin/other-program-name", "gnome-shell-cal"},
      {"short-name-14b", "/usr/bin/short-name-14b-longer", "short-name-14b"},
      {"exactly15bytes!", "/opt/exactly15bytes!", "exactly15bytes!"},
      {"cut-at-fifteen-", "", "cut-at-fifteen-"},
      {"latin-fifteen-x", "/bin/latin-fifteen-x\xE9", "latin-fifteen-x\xEF\xBF\xBD"},
  };
  std::uint32_t pid = 100;
  for (const auto& c : cases) fake.root.add_process({.pid = pid++, .name = c.name, .exe = c.exe});
  Guarded<SysmonState> state(fake.root.files(), fake.clock);
  const auto answer = *sysmon_processes(fake.env(), state);
  pid = 100;
  for (const auto& c : cases) EXPECT_EQ(record_of(answer, pid++)["name"], c.shown) << c.name;
}

TEST(SysmonProcesses, CpuShareIsOfTheWholeMachineAndDiskTrafficSincePreviousRefresh) {
  FakeEnv fake;
  std::string stat = "cpu  0 0 0 0 0 0 0 0\n";
  // Eight cpuN lines make a machine of eight processors, the divisor of the CPU share below.
  for (int i = 0; i < 8; ++i) stat += "cpu" + std::to_string(i) + " 0 0 0 0 0 0 0 0\n";
  fake.root.write("/proc/stat", stat + "btime 1700000000\n");
  fake.root.add_process({.pid = 100, .ticks = 1000, .read_bytes = 4096, .write_bytes = 100});
  // This takes the baseline of 1000 ticks, 4096 bytes read and 100 written, so the process must
  // exist before it.
  Guarded<SysmonState> state(fake.root.files(), fake.clock);

  // Two processors fully used for two seconds: 400 ticks at 100 ticks/s.
  const long hz = ::sysconf(_SC_CLK_TCK);
  fake.clock.advance(2s);
  // Adding the same pid again replaces its counters, as if the process had gone on running.
  fake.root.add_process({.pid = 100,
                         .ticks = 1000 + 4 * static_cast<std::uint64_t>(hz),
                         .read_bytes = 10096,
                         .write_bytes = 50});
  const auto record = record_of(*sysmon_processes(fake.env(), state), 100);
  // 4 * hz ticks are 4 seconds of processor time; over 2 seconds on 8 processors that is 4 / 16,
  // or 25 percent.
  EXPECT_NEAR(record["cpu"].get<double>(), 25.0, 0.01);
  // 10096 - 4096 = 6000, the traffic since the state was built and not the running total.
  EXPECT_EQ(record["read"], 6000);
  EXPECT_EQ(record["written"], 0) << "a counter that went back reads 0";

  // The counters stay as they are, so zeros here prove that the call before moved the baseline
  // forward.
  fake.clock.advance(1s);
  const auto again = record_of(*sysmon_processes(fake.env(), state), 100);
  EXPECT_EQ(again["cpu"].get<double>(), 0.0);
  EXPECT_EQ(again["read"], 0);
}

TEST(SysmonProcesses, ProcessesStartedLaterGetOwnerAndCommandLine) {
  FakeEnv fake;
  add_base_processes(fake.root);
  // The first line has too few fields and the second has an id that is not a number; both are
  // passed over without ending the search. "+1000" is read as 1000, which makes "first" the
  // earliest match.
  fake.root.write(
      "/etc/passwd",
      "broken line\nbad:x:12a:0::/:/bin/sh\nfirst:x:+1000:1000::/:/bin/sh\nsecond:x:1000:1000::/:/bin/sh\n");
  // Built before processes 500 and 501 exist, so the listing has to find them and look up their
  // details itself.
  Guarded<SysmonState> state(fake.root.files(), fake.clock);
  fake.root.add_process(
      {.pid = 500, .name = "late", .uid = 1000, .exe = "/usr/bin/late", .args = {"late", "--flag", "x y"}});
  fake.root.add_process({.pid = 501, .name = "stranger", .uid = 777});
  const auto answer = *sysmon_processes(fake.env(), state);
  const auto late = record_of(answer, 500);
  EXPECT_EQ(late["user"], "first") << "the first passwd line with the id wins";
  // Arguments are joined with single spaces and no quoting, so the boundaries of "x y" are lost.
  EXPECT_EQ(late["cmd"], "late --flag x y");
  EXPECT_EQ(late["exe"], "/usr/bin/late");
  // No passwd line has id 777, and the user is then null, not the bare number.
  EXPECT_TRUE(record_of(answer, 501)["user"].is_null());
  // Ended processes leave the table.
  fake.root.remove_process(500);
  EXPECT_TRUE(record_of(*sysmon_processes(fake.env(), state), 500).is_null());
}

// Run times count from the uptime; one that is not finite or does not fit
// 64 bits is unreadable, as a missing /proc/uptime is. The snapshot's
// uptime is the same reading in whole seconds.
TEST(SysmonProcesses, AbsurdUptimeIsUnreadable) {
  const long hz = ::sysconf(_SC_CLK_TCK);
  // With 100 ticks per second the process starts 1 second after boot, so 5000 seconds of uptime
  // give a run time of 4999. The fraction of 5000.99 is dropped. 18446744073709551616 is 2^64, one
  // more than 64 bits hold. Unreadable rows give 0 for both values, with no wrap below zero when
  // the start is taken off.
  const struct {
    const char* uptime;
    std::uint64_t run, os_uptime;
  } cases[] = {{"5000.00 10\n", 4999, 5000},
               {"5000.99 10\n", 4999, 5000},
               {"1e30 5\n", 0, 0},
               {"1e999 5\n", 0, 0},
               {"18446744073709551616 5\n", 0, 0}};
  for (const auto& c : cases) {
    FakeEnv fake;
    fake.root.write("/proc/uptime", c.uptime);
    fake.root.add_process({.pid = 100});
    Guarded<SysmonState> state(fake.root.files(), fake.clock);
    const auto record = record_of(*sysmon_processes(fake.env(), state), 100);
    EXPECT_EQ(record["run"], c.run) << c.uptime;
    // The start is the boot time plus the start ticks and does not use the uptime, so it holds in
    // the unreadable rows too.
    EXPECT_EQ(record["start"], 1700000000 + 100 / hz) << c.uptime;
    EXPECT_EQ((*sysmon_snapshot(fake.env(), state))["os"]["uptime"], c.os_uptime) << c.uptime;
  }
}

// 10 with children 11 and 12, 11 with child 13; 12 runs a second thread 14.
void add_tree(const testing::FixtureRoot& root) {
  root.add_process({.pid = 10, .name = "top"});
  root.add_process({.pid = 11, .name = "child-a", .ppid = 10});
  root.add_process({.pid = 12, .name = "child-b", .ppid = 10, .threads = 2});
  // The thread has 10 as its parent, like its process 12. The kill test expects it once, on the
  // level below 12 and after 13.
  root.add_thread(12, {.pid = 14, .name = "child-b-worker", .ppid = 10});
  root.add_process({.pid = 13, .name = "grandchild", .ppid = 11});
  root.add_process({.pid = 20, .name = "unrelated"});
}

TEST(SysmonKill, TreeIsSignalledDeepestFirstWithThreads) {
  FakeEnv fake;
  add_base_processes(fake.root);
  add_tree(fake.root);
  Guarded<SysmonState> state(fake.root.files(), fake.clock);

  // The last argument asks for the whole tree; with false, as further down, only the named process
  // is signalled.
  const auto answer = sysmon_kill(fake.env(kSelf), state, 10, true);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, Json::parse(R"({"asked": 5, "ended": 5})"));
  // Breadth first: 10, 11, 12, 13, 14 (the thread of 12), then signalled from
  // the end, each with SIGTERM only since it succeeded.
  const std::vector<std::pair<std::uint32_t, int>> expected = {
      {14, SIGTERM}, {13, SIGTERM}, {12, SIGTERM}, {11, SIGTERM}, {10, SIGTERM}};
  EXPECT_EQ(fake.signals.sent, expected);

  // The fake only records signals, so process 10 is still in the fixture and can be asked to end a
  // second time.
  fake.signals.sent.clear();
  EXPECT_EQ(*sysmon_kill(fake.env(kSelf), state, 10, false), Json::parse(R"({"asked": 1, "ended": 1})"));
  EXPECT_EQ(fake.signals.sent, (std::vector<std::pair<std::uint32_t, int>>{{10, SIGTERM}}));
}

TEST(SysmonKill, FailedTerminateFallsBackToKillAndMissingProcessesAreNotSignalled) {
  FakeEnv fake;
  add_base_processes(fake.root);
  add_tree(fake.root);
  // 11 refuses SIGTERM but accepts SIGKILL, and 13 refuses both. Two are therefore asked and one
  // ended, and the failure of 13 does not keep its parent 11 from being signalled.
  fake.signals.refuse_term = {11, 13};
  fake.signals.refuse_kill = {13};
  Guarded<SysmonState> state(fake.root.files(), fake.clock);
  EXPECT_EQ(*sysmon_kill(fake.env(kSelf), state, 11, true), Json::parse(R"({"asked": 2, "ended": 1})"));
  EXPECT_EQ(fake.signals.sent, (std::vector<std::pair<std::uint32_t, int>>{
                                   {13, SIGTERM}, {13, SIGKILL}, {11, SIGTERM}, {11, SIGKILL}}));

  fake.signals.sent.clear();
  // A pid without an entry still counts as asked, but it is neither signalled nor counted as
  // ended.
  EXPECT_EQ(*sysmon_kill(fake.env(kSelf), state, 9999, true), Json::parse(R"({"asked": 1, "ended": 0})"));
  EXPECT_TRUE(fake.signals.sent.empty());
}

TEST(SysmonKill, RefusesProtectedProcesses) {
  FakeEnv fake;
  add_base_processes(fake.root);
  add_tree(fake.root);
  Guarded<SysmonState> state(fake.root.files(), fake.clock);
  // Pids 0 to 4 are refused whether or not the fixture has them; 2, 3 and 4 have no entry. The
  // rest are the program, its parent and its own thread.
  for (const std::uint32_t pid : {0u, 1u, 2u, 3u, 4u, kSelf, kParent, 4243u}) {
    const auto refused = sysmon_kill(fake.env(kSelf), state, pid, true);
    ASSERT_FALSE(refused.ok()) << pid;
    EXPECT_EQ(refused.error(), "this process cannot be ended") << pid;
  }
  EXPECT_TRUE(fake.signals.sent.empty());

  // A tree walk from our parent's parent never enters our own process.
  fake.root.add_process({.pid = 30, .name = "outer"});
  fake.root.add_process({.pid = 31, .name = "side", .ppid = 30});
  // Replacing the entry hangs the program below 30, through kParent. The walk starts at 31, which
  // stands beside kParent, so it finds itself alone.
  fake.root.add_process({.pid = kParent, .name = "session", .ppid = 30});
  const auto walk = *sysmon_kill(fake.env(kSelf), state, 31, true);
  EXPECT_EQ(walk["asked"], 1);

  // Without an entry of our own only the first two tests apply.
  FakeEnv other;
  add_tree(other.root);
  Guarded<SysmonState> other_state(other.root.files(), other.clock);
  EXPECT_TRUE(sysmon_kill(other.env(kSelf), other_state, 10, false).ok());

  // Kept for last because a poisoned state refuses further use. Pid 10 would otherwise be allowed,
  // so "busy" comes from the state and not from the pid.
  state.poison();
  EXPECT_EQ(sysmon_kill(fake.env(kSelf), state, 10, false).error(), "busy");
  EXPECT_EQ(sysmon_processes(fake.env(kSelf), state).error(), "busy");
}

TEST(SysmonPriority, LevelsAndRefusals) {
  FakeEnv fake;
  // Level words must match exactly: "High" and "low " fall back to niceness 0 like an unknown
  // word, without an error. A lower niceness means a higher priority, hence the minus signs for
  // "high" and "above".
  const struct {
    const char* level;
    const char* niceness;
  } levels[] = {{"high", "-10"}, {"above", "-5"}, {"below", "5"}, {"low", "15"},     {"efficiency", "15"},
                {"normal", "0"}, {"", "0"},       {"High", "0"},  {"realtime", "0"}, {"low ", "0"}};
  for (const auto& l : levels) {
    // Without this, index 0 would keep showing the call of the first row.
    fake.tools.calls.clear();
    ASSERT_TRUE(sysmon_priority(fake.env(kSelf), 777, l.level).ok());
    ASSERT_EQ(fake.tools.calls.size(), 1u);
    EXPECT_EQ(fake.tools.calls[0].program, "renice");
    EXPECT_EQ(fake.tools.calls[0].args, (std::vector<std::string>{"-n", l.niceness, "-p", "777"})) << l.level;
  }
  fake.tools.calls.clear();
  // These are refused before any tool is started, as the empty call list below confirms.
  for (const std::uint32_t pid : {0u, 4u, kSelf})
    EXPECT_EQ(sysmon_priority(fake.env(kSelf), pid, "low").error(), "not allowed");
  EXPECT_TRUE(fake.tools.calls.empty());
  EXPECT_TRUE(sysmon_priority(fake.env(kSelf), kParent, "low").ok()) << "the parent is not protected here";

  // Three kinds of failure share one message: an exit code of 1, which a wait status holds in its
  // second byte, an end by signal, and no status at all.
  for (const std::optional<int> status :
       {std::optional<int>(1 << 8), std::optional<int>(SIGKILL), std::optional<int>()}) {
    fake.tools.wait_status = status;
    EXPECT_EQ(sysmon_priority(fake.env(kSelf), 777, "high").error(),
              "could not change the priority (more rights needed)");
  }
}

}  // namespace
}  // namespace yarvo::sysmon
