/*
 * Runs tools, sends signals and reads the clocks behind interfaces that callers can replace. Each
 * way of running a tool builds the same argument list but differs in its streams and in whether it
 * waits. The accessors at the end each hand out one static object made on first use, so callers
 * can keep the reference.
 */
#include "src/system_monitor/host_services.h"

#include <signal.h>

#include <cerrno>

#include "support/spawn.h"

namespace yarvo::sysmon {

namespace {

std::vector<std::string> command_line(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

class KillSignalSender : public SignalSender {
 public:
  // Process id 0 would make kill signal the caller's own process group, so it is answered like a
  // process that does not exist, without a call to kill.
  int send(std::uint32_t pid, int signal_number) override {
    // Ids above the pid_t range would turn negative and name a group.
    if (pid > 0x7fffffffu || pid == 0) return ESRCH;
    return ::kill(static_cast<pid_t>(pid), signal_number) == 0 ? 0 : errno;
  }
};

// Intervals belong to the monotonic clock, since the wall clock can jump when the system time is
// set.
class SteadyClock : public Clock {
 public:
  std::chrono::steady_clock::time_point monotonic() override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall() override { return std::chrono::system_clock::now(); }
};

}  // namespace

std::string SpawnToolRunner::capture_stdout(const std::string& program,
                                            const std::vector<std::string>& args) {
  SpawnOptions options;
  options.argv = command_line(program, args);
  options.stdin_stream = ChildStream::Null;
  options.stderr_stream = ChildStream::Null;
  auto captured = run_capture(std::move(options), limit_);
  // Output gathered before a timeout is thrown away, so a caller never parses half a listing. It
  // also cannot tell a failure from a tool that printed nothing.
  if (!captured || captured->timed_out) return "";
  return std::move(captured->stdout_bytes);
}

std::optional<int> SpawnToolRunner::run_and_wait(const std::string& program,
                                                 const std::vector<std::string>& args) {
  // limit_ is not passed on here. The status is the raw wait status, to be taken apart with
  // WIFEXITED and its relatives.
  auto status = run_program(command_line(program, args));
  if (!status) return std::nullopt;
  return *status;
}

Result<Unit> SpawnToolRunner::start_detached(const std::string& program,
                                             const std::vector<std::string>& args) {
  SpawnOptions options;
  options.argv = command_line(program, args);
  options.stdin_stream = ChildStream::Null;
  options.stdout_stream = ChildStream::Null;
  options.stderr_stream = ChildStream::Null;
  const Child child = YARVO_TRY(spawn_child(options));
  // An ended child stays a zombie until someone waits for it, and the caller is given no pid to do
  // so.
  reap_in_background(child.pid);
  return Unit{};
}

ToolRunner& system_tool_runner() {
  static SpawnToolRunner runner;
  return runner;
}

SignalSender& system_signal_sender() {
  static KillSignalSender sender;
  return sender;
}

Clock& system_clock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace yarvo::sysmon
