#include "src/terminal/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "support/file_descriptor.h"
#include "support/os_error.h"
#include "support/spawn.h"

namespace yarvo::terminal {

namespace {

std::string failure(const char* what, int error) { return std::string(what) + ": " + os_error_text(error); }

}  // namespace

Result<StartedTerminal> start_on_pseudo_terminal(SpawnOptions command, WindowSize size) {
  FileDescriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (master.get() < 0) return Err{failure("cannot open a pseudo-terminal", errno)};
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
    return Err{failure("cannot open a pseudo-terminal", errno)};
  }
  char slave_name[128];
  if (const int error = ::ptsname_r(master.get(), slave_name, sizeof slave_name); error != 0) {
    return Err{failure("cannot open a pseudo-terminal", error)};
  }
  const winsize window{size.rows, size.cols, 0, 0};
  if (::ioctl(master.get(), TIOCSWINSZ, &window) != 0)
    return Err{failure("cannot size the pseudo-terminal", errno)};
  // Held open until the child has its own, so that the master never sees
  // the slave side closed before the shell starts.
  FileDescriptor slave(::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (slave.get() < 0) return Err{failure("cannot open a pseudo-terminal", errno)};

  command.controlling_terminal = slave_name;
  auto child = spawn_child(command);
  if (!child) {
    const std::string program = command.argv.empty() ? std::string() : command.argv.front();
    return Err{"cannot start " + program + ": " + child.error()};
  }
  return StartedTerminal{master.release(), child->pid};
}

Result<Unit> resize_pseudo_terminal(int master_fd, WindowSize size) {
  const winsize window{size.rows, size.cols, 0, 0};
  if (::ioctl(master_fd, TIOCSWINSZ, &window) != 0)
    return Err{failure("cannot resize the pseudo-terminal", errno)};
  return Unit{};
}

Result<Unit> write_with_time_limit(int master_fd, std::string_view bytes, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!bytes.empty()) {
    const ssize_t written = ::write(master_fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) return Err{last_os_error_text()};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Err{os_error_text(EAGAIN)};
    pollfd room{master_fd, POLLOUT, 0};
    ::poll(&room, 1, static_cast<int>(left.count()) + 1);
  }
  return Unit{};
}

void end_child(pid_t child) {
  ::kill(child, SIGHUP);
  for (int look = 0; look < 5; ++look) {
    if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int status = 0;
    const pid_t waited = ::waitpid(child, &status, WNOHANG);
    if (waited == child || (waited < 0 && errno == ECHILD)) return;
  }
  ::kill(child, SIGKILL);
  // No signal follows, so the pid may be freed at any time from here: the
  // process's reaper waits for it rather than the caller, who holds the
  // terminal state.
  if (!reap_in_background(child)) (void)wait_child(child);
}

}  // namespace yarvo::terminal
