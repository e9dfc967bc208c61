#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace yarvo {

// How a child's standard stream is connected.
enum class ChildStream { Inherit, Null, Pipe };

// A child process, started with posix_spawnp: never through a shell, every
// descriptor of ours closed in the child (all are O_CLOEXEC).
struct SpawnOptions {
  // argv[0] without a "/" is looked up on the PATH that `env` sets (so a
  // child given PATH=<fakes>:... runs the fakes), else on ours.
  std::vector<std::string> argv;
  std::optional<std::vector<std::string>> env;  // the whole environment ("K=V"); nullopt inherits ours
  std::optional<std::string> cwd;               // nullopt keeps ours
  ChildStream stdin_stream = ChildStream::Null;
  ChildStream stdout_stream = ChildStream::Null;
  ChildStream stderr_stream = ChildStream::Null;
  bool new_process_group = false;  // child leads a group of its own
  bool new_session = false;        // setsid(); implies its own group
  // A terminal device (the slave side of a pseudo-terminal) opened in the
  // child as its standard input, output and error once it has a session of
  // its own, so that the terminal becomes its controlling terminal. Implies
  // new_session; the three stream kinds above are not used.
  std::optional<std::string> controlling_terminal;
};

struct Child {
  pid_t pid = -1;
  int stdin_fd = -1;  // our ends of the pipes asked for, O_CLOEXEC; -1 otherwise
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// Starts the child; the error is the OS error text (see os_error.h).
Result<Child> spawn_child(const SpawnOptions& options);

// Waits for this pid only (never waitpid(-1)); returns the raw wait status.
Result<int> wait_child(pid_t pid);

// A close-on-exec pidfd for the child, readable once it has ended; -1 when
// the kernel gives none.
int open_child_pidfd(pid_t pid);

// Hands a child nobody waits for to the one reaper, which waits for its pid
// and then runs `on_exit` on its own thread (keep it short). False when it
// could not be taken: a zombie will be left and `on_exit` never runs.
bool reap_in_background(pid_t pid, std::function<void()> on_exit = {});

// Starts a program that lives on its own (an opener, an installed app, a
// second shell) with this process's standard streams, and reaps it when it
// ends; the error is the OS error text.
Result<Unit> start_program(std::vector<std::string> argv);

// Runs a program with this process's standard streams and waits for it;
// the raw wait status, or the OS error text.
Result<int> run_program(std::vector<std::string> argv);

struct Captured {
  std::string stdout_bytes;
  std::string stderr_bytes;  // filled only when the options pipe stderr
  int wait_status = 0;       // raw status from waitpid; meaningless when timed_out
  bool timed_out = false;    // the time limit ran out: the child was killed (SIGKILL) and reaped
};

// Starts the child with stdout piped (stdin and stderr as the options say),
// drains stdout (and stderr when piped) with poll until it closes, and waits
// for the child. A piped stdin is closed at once (the child reads end of
// file). With a limit, a child still running at the limit is killed (its
// whole group when it leads one) and `timed_out` set.
Result<Captured> run_capture(SpawnOptions options,
                             std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Our environment as "K=V" texts, with the named variables left out and the
// given ones set (replacing earlier values).
std::vector<std::string> environment_with(const std::vector<std::string>& remove,
                                          const std::vector<std::pair<std::string, std::string>>& set = {});

// The absolute path of the running program's executable.
Result<std::string> own_executable_path();

}  // namespace yarvo
