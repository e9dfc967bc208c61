/*
 * Writes a scenario's pages to a temporary folder, starts the test shell on them as a child
 * process, and turns what it prints into an AppRun. Output and errors share one pipe, which is
 * read until the shell exits, the pipe closes or the time is up; then the child's process group is
 * killed, the pipe drained and the child reaped, in that order. The tagged lines of the output are
 * then sorted into routed calls and the page's report. `page` builds pages whose script can send
 * that report.
 */
#include "tests/e2e/window_shell/app_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/environment.h"
#include "tests/support/waiting.h"

extern char** environ;

namespace yarvo::shell::testing {

namespace fs = std::filesystem;

AppRun run_scenario(const Scenario& scenario, int seconds) {
  const fs::path dir = yarvo::testing::make_temp_dir("window-shell-e2e");
  // Each temporary stream is closed at the end of its statement, so the pages are written out
  // before the shell starts.
  for (const auto& [name, content] : scenario.pages) std::ofstream(dir / name) << content;
  const std::string program = WINDOW_SHELL_TEST_APP;
  std::vector<std::string> args = {
      program,       "--assets", dir.string(),  scenario.remote ? "--remote" : "--local",
      scenario.open, "--label",  scenario.label};
  args.insert(args.end(), scenario.extra_args.begin(), scenario.extra_args.end());
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view variable(*entry);
    const std::string name(variable.substr(0, variable.find('=')));
    if (scenario.without_display && name == "DISPLAY") continue;
    // Dropped here and, if it has a value, added back below, so a replaced variable does not
    // appear twice and one with no value ends up unset.
    if (scenario.environment.contains(name)) continue;
    environment.emplace_back(*entry);
  }
  for (const auto& [name, value] : scenario.environment) {
    if (value) environment.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child, which holds just the copies
  // made as 1 and 2.
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  // A group of its own, so that what it leaves behind can be ended with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // 0 makes the child's pid the group's number, which is what `kill(-pid, ...)` relies on.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  AppRun run;
  if (spawned != 0) {
    close(out[0]);
    run.output = "cannot start " + program + ": " + std::strerror(spawned);
    return run;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // The app's web processes can outlive it by seconds (one whose page's
    // script never yields notices late), holding the pipe open: the app's
    // own end is the end of the run.
    siginfo_t ended{};
    // WNOWAIT leaves the ended child unreaped, so its pid cannot be reused before the group is
    // killed. With WNOHANG the call also succeeds when nothing has ended, hence the check of
    // `si_pid`, zeroed above.
    if (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        ended.si_pid == pid) {
      run.finished = true;
      break;
    }
    pollfd fd{out[0], POLLIN, 0};
    // Waits at most 50 ms, so that the exit check above is repeated even while nothing is printed.
    const int ready = poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 50)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) {
      run.finished = true;
      break;
    }
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
  if (!run.finished) run.output += "\n[no answer in time]";
  // Whatever is left of its group goes; then the rest of what it wrote is
  // read, for as long as something outside the group could hold it open.
  kill(-pid, SIGKILL);
  const auto drained_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (pollfd fd{out[0], POLLIN, 0}; std::chrono::steady_clock::now() < drained_by;) {
    if (poll(&fd, 1, 100) <= 0) continue;
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = yarvo::testing::exit_code(status);

  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("ROUTED ", 0) == 0) run.routed.push_back(line.substr(7));
    // Later reports replace earlier ones. Text that is not JSON still sets `report`, to a
    // discarded value.
    if (line.rfind("REPORT ", 0) == 0) run.report = Json::parse(line.substr(7), nullptr, false);
  }
  return run;
}

std::vector<std::string> AppRun::lines(const std::string& tag) const {
  std::vector<std::string> out;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) {
    if (line.rfind(tag + " ", 0) == 0) out.push_back(line.substr(tag.size() + 1));
  }
  return out;
}

bool routed(const AppRun& run, const std::string& name) {
  for (const auto& line : run.routed) {
    // The space ends the name: `echo` does not match a line `echo_remote {...}`.
    if (line.rfind(name + " ", 0) == 0) return true;
  }
  return false;
}

// extra_html stands before the script, so its elements exist when the script runs. An error that
// the body does not catch becomes a report with `crashed`, so the test sees the reason and not
// just a missing report.
std::string page(const std::string& body_script, const std::string& extra_html) {
  return R"(<!doctype html><html><head><meta charset="utf-8"></head><body>)" + extra_html + R"(<script>
const ipc = window.__YV_IPC;
async function settle(promise) {
  try { return { ok: true, value: await promise }; }
  catch (error) { return { ok: false, error: error, type: typeof error }; }
}
function report(result) { return ipc.invoke('report', { result: result }); }
(async () => {
)" + body_script +
         R"(
})().catch(error => report({ crashed: String(error) }));
</script></body></html>)";
}

}  // namespace yarvo::shell::testing
