/*
 * Exercises process spawning against real programs: run_capture collects a child's output and
 * status, spawn_child hands back a pid and pipe ends, wait_child reaps one pid, and
 * reap_in_background leaves the waiting to another thread. Much of the evidence comes from /proc,
 * read either by the child about itself or by the test about the child. Tests that change signal
 * settings or environment variables restore them, because those belong to the whole test process.
 * The tests need the usual command-line tools, such as sh, sleep and cat, on the path.
 */
#include "support/spawn.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/environment.h"
#include "tests/support/waiting.h"

namespace yarvo {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using yarvo::testing::eventually;
using yarvo::testing::exit_code;
using yarvo::testing::gone_or_zombie;

// Leaves every other option at its default, so a test sets only what it is about.
SpawnOptions command(std::vector<std::string> argv) {
  SpawnOptions options;
  options.argv = std::move(argv);
  return options;
}

// For runs that should start: a failure is recorded but not fatal, and the caller goes on with an
// empty Captured. Tests that expect an error call run_capture directly.
Captured capture(SpawnOptions options, std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  auto result = run_capture(std::move(options), limit);
  EXPECT_TRUE(result.ok()) << result.error();
  return result.ok() ? *result : Captured{};
}

// Fields 5 and 6 of /proc/<pid>/stat: process group and session.
std::pair<long, long> group_and_session(const std::string& stat) {
  // The program name sits in parentheses and may itself hold spaces or a closing parenthesis, so
  // parsing starts after the last one. From "12 (cat) S 1 12 9" the rest is "S 1 12 9", which
  // gives group 12 and session 9.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string state;
  long parent = 0, group = 0, session = 0;
  rest >> state >> parent >> group >> session;
  return {group, session};
}

struct StreamCase {
  const char* name;
  std::vector<std::string> argv;
  ChildStream stdin_stream;
  ChildStream stderr_stream;
  std::string stdout_bytes;
  std::string stderr_bytes;
  int exit_code;
};

// The two cat cases end only if cat reads end of file. With a piped stdin nobody here writes or
// closes the pipe, so run_capture has to close its write end itself.
TEST(RunCapture, ConnectsStreamsAndReportsTheExit) {
  const StreamCase cases[] = {
      {"argv kept apart, no shell",
       {"printf", "%s|%s", "a b", "$HOME;*"},
       ChildStream::Null,
       ChildStream::Null,
       "a b|$HOME;*",
       "",
       0},
      {"exit code",
       {"sh", "-c", "echo partial; exit 3"},
       ChildStream::Null,
       ChildStream::Null,
       "partial\n",
       "",
       3},
      {"stdin from /dev/null", {"cat"}, ChildStream::Null, ChildStream::Null, "", "", 0},
      {"piped stdin reads end of file", {"cat"}, ChildStream::Pipe, ChildStream::Null, "", "", 0},
      {"stderr piped apart",
       {"sh", "-c", "echo out; echo err >&2"},
       ChildStream::Null,
       ChildStream::Pipe,
       "out\n",
       "err\n",
       0},
      {"stderr to /dev/null",
       {"sh", "-c", "echo err >&2; echo out"},
       ChildStream::Null,
       ChildStream::Null,
       "out\n",
       "",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = command(c.argv);
    options.stdin_stream = c.stdin_stream;
    options.stderr_stream = c.stderr_stream;
    const auto captured = capture(options);
    EXPECT_EQ(captured.stdout_bytes, c.stdout_bytes);
    EXPECT_EQ(captured.stderr_bytes, c.stderr_bytes);
    EXPECT_EQ(exit_code(captured.wait_status), c.exit_code);
    EXPECT_FALSE(captured.timed_out);
  }
}

TEST(RunCapture, HonoursEnvironmentAndWorkingFolder) {
  // Canonical, because pwd -P prints the path with symbolic links resolved.
  const auto folder = std::filesystem::canonical(testing::make_temp_dir("spawn-cwd"));
  auto options = command({"sh", "-c", "printf '%s|%s|%s' \"$GREETING\" \"${HOME-unset}\" \"$(pwd -P)\""});
  // The list replaces the whole environment instead of adding to it, so HOME comes out as "unset"
  // in the child.
  options.env = std::vector<std::string>{"GREETING=hi there"};
  options.cwd = folder.string();
  EXPECT_EQ(capture(options).stdout_bytes, "hi there|unset|" + folder.string());

  // Without env or cwd the child sees ours.
  ::setenv("YARVO_SPAWN_PROBE", "inherited", 1);
  auto inherited = command({"sh", "-c", "printf '%s|%s' \"$YARVO_SPAWN_PROBE\" \"$(pwd -P)\""});
  EXPECT_EQ(capture(inherited).stdout_bytes,
            "inherited|" + std::filesystem::canonical(std::filesystem::current_path()).string());
  ::unsetenv("YARVO_SPAWN_PROBE");
}

// A program that cannot be started is an error from spawn_child itself, not a child that exits
// with a status. The text is the system's message followed by the errno value: 2 for ENOENT, 13
// for EACCES, 22 for EINVAL.
TEST(SpawnChild, FailuresAreOsErrorTexts) {
  const auto folder = testing::make_temp_dir("spawn-errors");
  const auto not_executable = folder / "plain-file";
  std::ofstream(not_executable) << "data\n";
  struct {
    const char* name;
    SpawnOptions options;
    std::string error;
  } cases[] = {
      {"missing program", command({"yarvo-no-such-program"}), "No such file or directory (os error 2)"},
      {"missing program by path", command({(folder / "absent").string()}),
       "No such file or directory (os error 2)"},
      {"not executable", command({not_executable.string()}), "Permission denied (os error 13)"},
      {"empty argv", command({}), "Invalid argument (os error 22)"},
  };
  // The program exists here, so the error can come only from changing folder, yet its text is the
  // same as for a missing program.
  SpawnOptions missing_cwd = command({"true"});
  missing_cwd.cwd = (folder / "absent-folder").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto spawned = spawn_child(c.options);
    ASSERT_FALSE(spawned.ok());
    EXPECT_EQ(spawned.error(), c.error);
    auto captured = run_capture(c.options);
    ASSERT_FALSE(captured.ok());
    EXPECT_EQ(captured.error(), c.error);
  }
  auto spawned = spawn_child(missing_cwd);
  ASSERT_FALSE(spawned.ok());
  EXPECT_EQ(spawned.error(), "No such file or directory (os error 2)");
}

// The script echoes its own word, so the output shows which of several files with the same name
// was run.
void write_program(const std::filesystem::path& path, const std::string& says, bool executable = true) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\necho " << says << "\n";
  std::filesystem::permissions(path,
                               executable ? std::filesystem::perms(0755) : std::filesystem::perms(0644));
}

// The search uses PATH from the child's environment, not the test's, and happens after the change
// of folder: "rel" with the folder "work" finds work/rel/tool. A file that cannot run does not end
// the search, but if nothing later matches, its "Permission denied" is reported in place of "No
// such file".
TEST(SpawnChild, FindsTheProgramOnTheChildsOwnPath) {
  const auto root = std::filesystem::canonical(testing::make_temp_dir("spawn-path"));
  write_program(root / "plain/tool", "plain", false);
  write_program(root / "first/tool", "first");
  write_program(root / "second/tool", "second");
  write_program(root / "work/rel/tool", "relative");
  // These folders must hold no program called "tool", or the cases that expect an error would run
  // it.
  const std::string system_path = "/usr/bin:/bin";
  struct {
    const char* name;
    std::string path;
    std::optional<std::string> cwd;
    std::string says;  // empty: fails with `error`
    std::string error;
  } cases[] = {
      {"first match wins", (root / "first").string() + ":" + (root / "second").string(), {}, "first\n", ""},
      {"not executable is passed over",
       (root / "plain").string() + ":" + (root / "second").string(),
       {},
       "second\n",
       ""},
      {"missing folder is passed over",
       (root / "absent").string() + ":" + (root / "first").string(),
       {},
       "first\n",
       ""},
      {"only a file that cannot run",
       (root / "plain").string() + ":" + system_path,
       {},
       "",
       "Permission denied (os error 13)"},
      {"not on the child's path", system_path, {}, "", "No such file or directory (os error 2)"},
      {"relative folder after the change of folder", "rel:" + system_path, (root / "work").string(),
       "relative\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = command({"tool"});
    options.env = std::vector<std::string>{"PATH=" + c.path};
    options.cwd = c.cwd;
    auto result = run_capture(options);
    if (c.says.empty()) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error);
    } else {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(result->stdout_bytes, c.says);
    }
  }
}

TEST(RunCapture, DrainsLargeOutputOnBothStreams) {
  // 6 * 1024 * 1024 is the 6291456 written out in the shell command; change both together. The
  // size is far above what a pipe buffers, so both writers block unless both pipes are read.
  constexpr size_t size = 6 * 1024 * 1024;
  // Interleaved writers: a reader that drained stdout alone would leave the
  // child blocked on a full stderr pipe.
  auto options = command({"sh", "-c",
                          "head -c 6291456 /dev/zero | tr '\\0' e >&2 & "
                          "head -c 6291456 /dev/zero | tr '\\0' o; wait"});
  options.stderr_stream = ChildStream::Pipe;
  const auto captured = capture(options);
  EXPECT_EQ(captured.stdout_bytes, std::string(size, 'o'));
  EXPECT_EQ(captured.stderr_bytes, std::string(size, 'e'));
  EXPECT_EQ(exit_code(captured.wait_status), 0);
}

// Each child would run for 30 seconds, and the 200 ms limit has to end it.
TEST(RunCapture, TimeLimitKillsAndReaps) {
  const auto started = std::chrono::steady_clock::now();
  struct {
    const char* name;
    std::vector<std::string> argv;
    // When set, the kill must reach the whole group. Ending the shell alone would leave its
    // background sleep running with stdout still open.
    bool new_process_group;
  } cases[] = {
      {"busy child", {"sleep", "30"}, false},
      // stdout closed early: only the child's end can tell it is still running.
      {"child that closed its stdout", {"sh", "-c", "exec >&-; sleep 30"}, false},
      {"group leader with a grandchild holding stdout", {"sh", "-c", "sleep 30 & echo $!; wait"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = command(c.argv);
    options.new_process_group = c.new_process_group;
    const auto captured = capture(options, 200ms);
    EXPECT_TRUE(captured.timed_out);
    if (c.new_process_group) {
      // The shell prints the pid of its background sleep before the limit strikes, so this also
      // shows that output read before a timeout is kept. Empty output would give 0, which the next
      // check rejects.
      const pid_t grandchild = std::atoi(captured.stdout_bytes.c_str());
      ASSERT_GT(grandchild, 0);
      // The grandchild is not the test's child and cannot be waited for here. Whoever inherits it
      // does the reaping, so a zombie counts as ended.
      EXPECT_TRUE(eventually([&] { return gone_or_zombie(grandchild); })) << "the group was not killed";
    }
  }
  // Every sleep was cut short: the three children did not run their 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 25s);

  const auto quick = capture(command({"printf", "done"}), 10s);
  EXPECT_FALSE(quick.timed_out);
  EXPECT_EQ(quick.stdout_bytes, "done");
  EXPECT_EQ(exit_code(quick.wait_status), 0);
}

// Descriptors ours that lack close-on-exec (inherited from whoever started
// the test) may legitimately reach the child; any other one is a leak.
std::set<int> inheritable_descriptors() {
  std::set<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    const int flags = ::fcntl(fd, F_GETFD);
    // A negative result means the number no longer names an open descriptor, so it is skipped.
    if (flags >= 0 && !(flags & FD_CLOEXEC)) fds.insert(fd);
  }
  return fds;
}

TEST(SpawnChild, LeaksNoDescriptorIntoTheChild) {
  // Gives the child something to leak: this descriptor is open during the spawn but marked
  // close-on-exec, so it must not turn up in the listing.
  const int extra = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(extra, 0);
  auto options = command({"ls", "-l", "/proc/self/fd"});
  options.stdin_stream = ChildStream::Pipe;
  options.stderr_stream = ChildStream::Pipe;
  const auto expected = inheritable_descriptors();
  const auto captured = capture(options);
  ::close(extra);

  std::istringstream lines(captured.stdout_bytes);
  std::string line;
  std::set<int> seen;
  while (std::getline(lines, line)) {
    const auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const auto target = line.substr(arrow + 4);
    // ls's own handle on the folder it lists.
    if (target.rfind("/proc/", 0) == 0 && target.ends_with("/fd")) continue;
    // The number stands between the last space before the arrow and the arrow itself: "... 00:00 5
    // -> /dev/null" gives 5.
    const auto number_start = line.rfind(' ', arrow - 1) + 1;
    const int fd = std::stoi(line.substr(number_start, arrow - number_start));
    seen.insert(fd);
    if (fd > 2) {
      EXPECT_TRUE(expected.count(fd)) << "leaked: " << line;
    }
  }
  // Guards against passing on an empty or unparsed listing: the three standard streams must have
  // been seen.
  EXPECT_TRUE(seen.count(0) && seen.count(1) && seen.count(2)) << captured.stdout_bytes;
}

// An ignored signal and a blocked signal both survive an exec, so the child would inherit these
// two settings unless the spawn resets them.
TEST(SpawnChild, StartsWithDefaultSignalsAndNothingBlocked) {
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);

  // The result is only stored here; the checks wait until the mask and handler are restored, so a
  // failed one cannot leave the test process changed.
  const auto status = capture(command({"grep", "-E", "^Sig(Ign|Blk):", "/proc/self/status"})).stdout_bytes;

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &previous, nullptr);
  // Only the standard signals: the C library keeps its own real-time ones.
  unsigned long long blocked = ~0ull, ignored = ~0ull;
  // The space before SigIgn in the format also matches the line break between the two lines.
  ASSERT_EQ(std::sscanf(status.c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2) << status;
  // Signal n is bit n - 1, so this mask covers signals 1 to 31. SIGPIPE, number 13, would show up
  // as 0x1000.
  constexpr unsigned long long standard_signals = (1ull << 31) - 1;
  EXPECT_EQ(blocked & standard_signals, 0u) << status;
  EXPECT_EQ(ignored & standard_signals, 0u) << status;
}

// A new session also makes its leader the leader of a new group, hence leads_group in the third
// case. The last case asks for both, which needs care in the spawn: setsid fails for a process
// that already leads a group.
TEST(SpawnChild, ProcessGroupAndSession) {
  const long our_group = ::getpgrp();
  const long our_session = ::getsid(0);
  struct {
    const char* name;
    bool new_process_group;
    bool new_session;
    bool leads_group;
    bool leads_session;
  } cases[] = {
      {"plain child", false, false, false, false},
      {"own group", true, false, true, false},
      {"own session", false, true, true, true},
      {"own session asked with a group", true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = command({"cat", "/proc/self/stat"});
    options.new_process_group = c.new_process_group;
    options.new_session = c.new_session;
    const auto stat = capture(options).stdout_bytes;
    ASSERT_FALSE(stat.empty());
    // The pid is the first field of the line, and atol stops at the space after it.
    const long pid = std::atol(stat.c_str());
    const auto [group, session] = group_and_session(stat);
    EXPECT_EQ(group, c.leads_group ? pid : our_group);
    EXPECT_EQ(session, c.leads_session ? pid : our_session);
  }
}

TEST(SpawnChild, ATerminalBecomesTheControllingTerminalOfANewSession) {
  // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal, and O_CLOEXEC
  // keeps the master side out of the child.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  char slave[128];
  ASSERT_EQ(::ptsname_r(master, slave, sizeof slave), 0);
  // /dev/tty opens only for a process with a controlling terminal; the
  // streams given as pipes are not used.
  auto options = command({"sh", "-c",
                          "echo \"leader=$(($$ == $(cut -d' ' -f6 /proc/self/stat)))\"; "
                          "echo via-tty >/dev/tty; echo err >&2; readlink /proc/$$/fd/0"});
  options.stdout_stream = ChildStream::Pipe;
  options.controlling_terminal = slave;
  auto child = spawn_child(options);
  ASSERT_TRUE(child.ok()) << child.error();
  // A pipe was asked for, but the terminal takes its place, so no descriptor comes back.
  EXPECT_EQ(child->stdout_fd, -1);
  std::string out;
  char buffer[256];
  ssize_t got;
  // The master reads an error once the last holder of the slave side is gone.
  while ((got = ::read(master, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(got));
  ::close(master);
  ASSERT_TRUE(wait_child(child->pid).ok());
  // The terminal turns each line feed into a carriage return and a line feed. "leader=1" says the
  // session id equals the shell's pid, and the last line shows that stdin is the terminal too.
  EXPECT_EQ(out, std::string("leader=1\r\nvia-tty\r\nerr\r\n") + slave + "\r\n");
}

TEST(WaitChild, WaitsForThatPidOnly) {
  auto child = spawn_child(command({"sh", "-c", "exit 7"}));
  ASSERT_TRUE(child.ok()) << child.error();
  auto status = wait_child(child->pid);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 7);

  // A status can be collected once. After that the pid is no longer a child of this process, and
  // the wait fails with ECHILD, number 10.
  auto again = wait_child(child->pid);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "No child processes (os error 10)");
}

TEST(WaitChild, PipesAreOursToReadAndWrite) {
  auto options = command({"tr", "a-z", "A-Z"});
  options.stdin_stream = ChildStream::Pipe;
  options.stdout_stream = ChildStream::Pipe;
  auto child = spawn_child(options);
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_EQ(child->stderr_fd, -1);
  // Without close-on-exec, a child started later could inherit the write end and keep tr from ever
  // reading end of file.
  EXPECT_TRUE(::fcntl(child->stdin_fd, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(child->stdout_fd, F_GETFD) & FD_CLOEXEC);
  // Five bytes fit in the pipe, so this write does not wait for tr. Closing stdin_fd afterwards is
  // what ends tr, and with it the read loop below.
  ASSERT_EQ(::write(child->stdin_fd, "shout", 5), 5);
  ::close(child->stdin_fd);
  std::string out;
  char buffer[64];
  ssize_t got;
  while ((got = ::read(child->stdout_fd, buffer, sizeof buffer)) > 0) out.append(buffer, got);
  ::close(child->stdout_fd);
  EXPECT_EQ(out, "SHOUT");
  ASSERT_TRUE(wait_child(child->pid).ok());
}

TEST(ReapInBackground, LeavesNoZombie) {
  auto child = spawn_child(command({"true"}));
  ASSERT_TRUE(child.ok()) << child.error();
  reap_in_background(child->pid);
  // A zombie still has its /proc folder, so the folder disappears only once the child has been
  // reaped.
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(child->pid)); }));
}

// Each entry in /proc/self/task is one thread of this process.
size_t thread_count() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                           std::filesystem::directory_iterator()));
}

// Many children, ending out of the order they were handed over: one thread
// waits for them all, and each one's exit work runs once, after its end.
TEST(ReapInBackground, OneThreadReapsEveryChildAndRunsItsExitWorkOnce) {
  constexpr int kChildren = 24;
  auto first = spawn_child(command({"true"}));
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(reap_in_background(first->pid));  // the reaper is up
  // Counted after the first hand-over, so the reaper's own thread is already in the number.
  const size_t threads_before = thread_count();
  std::mutex mutex;
  std::map<pid_t, int> runs;
  std::vector<pid_t> pids;
  for (int i = 0; i < kChildren; ++i) {
    // The pauses run 0.3, 0.2, 0.1 and then repeat, so in each group of three the child handed
    // over last ends first.
    const std::string pause = "0." + std::to_string(3 - i % 3);
    auto child = spawn_child(command({"sleep", pause}));
    ASSERT_TRUE(child.ok()) << child.error();
    pids.push_back(child->pid);
    // The exit work runs on another thread, hence the mutex. The pid is captured by value because
    // child lasts for only one turn of the loop.
    ASSERT_TRUE(reap_in_background(child->pid, [&mutex, &runs, pid = child->pid] {
      EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << "run before the reaping";
      std::lock_guard lock(mutex);
      ++runs[pid];
    }));
  }
  // A thread per child would raise this count by as many as 24.
  EXPECT_EQ(thread_count(), threads_before);
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return runs.size() == kChildren;
  }));
  // Leaves time for a second, unwanted run of some exit work to show up in the counts.
  std::this_thread::sleep_for(100ms);
  std::lock_guard lock(mutex);
  for (const pid_t pid : pids) EXPECT_EQ(runs[pid], 1) << pid;
}

TEST(EnvironmentWith, RemovesAndSets) {
  ::setenv("YARVO_ENV_KEEP", "kept", 1);
  ::setenv("YARVO_ENV_DROP", "dropped", 1);
  ::setenv("YARVO_ENV_REPLACE", "old", 1);
  // The variables are unset again before the checks, so the result must hold its own copies of
  // their values.
  const auto env = environment_with(
      {"YARVO_ENV_DROP", "YARVO_ENV_NEVER_SET"},
      {{"YARVO_ENV_REPLACE", "new=value"}, {"YARVO_ENV_ADDED", "a"}, {"YARVO_ENV_ADDED", "b"}});
  ::unsetenv("YARVO_ENV_KEEP");
  ::unsetenv("YARVO_ENV_DROP");
  ::unsetenv("YARVO_ENV_REPLACE");
  auto with_prefix = [&](const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& entry : env)
      if (entry.rfind(prefix, 0) == 0) found.push_back(entry);
    return found;
  };
  EXPECT_THAT(with_prefix("YARVO_ENV_KEEP="), ::testing::ElementsAre("YARVO_ENV_KEEP=kept"));
  EXPECT_THAT(with_prefix("YARVO_ENV_DROP="), ::testing::IsEmpty());
  // Only the first equals sign separates name from value, so the value may contain more of them.
  EXPECT_THAT(with_prefix("YARVO_ENV_REPLACE="), ::testing::ElementsAre("YARVO_ENV_REPLACE=new=value"));
  // A name given twice ends up as a single entry, and the later value wins.
  EXPECT_THAT(with_prefix("YARVO_ENV_ADDED="), ::testing::ElementsAre("YARVO_ENV_ADDED=b"));
  // Variables named in neither list are carried over, and not duplicated.
  EXPECT_THAT(with_prefix("PATH="), ::testing::SizeIs(1));
}

TEST(OwnExecutablePath, IsThisTestProgram) {
  auto path = own_executable_path();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_TRUE(std::filesystem::path(*path).is_absolute());
  // Tied to the name the test program is built under, so renaming the target means changing this
  // too.
  EXPECT_EQ(std::filesystem::path(*path).filename(), "spawn_test");
  // Compares the files themselves and not the path texts, so a different spelling of the path
  // would still pass.
  EXPECT_TRUE(std::filesystem::equivalent(*path, "/proc/self/exe"));
}

}  // namespace
}  // namespace yarvo
