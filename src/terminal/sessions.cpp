#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "src/terminal/pseudo_terminal.h"
#include "src/terminal/terminal.h"
#include "support/os_error.h"
#include "support/spawn.h"
#include "support/text.h"

namespace yarvo::terminal {

namespace {

constexpr std::size_t kReadBlock = 16'384;
// A terminal hands its reader at most 4 KiB at a time; a read of this much
// is about full.
constexpr int kFullRead = 3072;

// Bytes the terminal has ready to be read; a failure counts as plenty.
int bytes_waiting(int fd) {
  int count = 0;
  return ::ioctl(fd, FIONREAD, &count) == 0 ? count : kFullRead;
}

// While the pages are well behind the session (a busy script), what the
// program writes next cannot reach them before what they have yet to run:
// the reader lets the terminal fill up first (until one more event has run,
// or for a millisecond at a time), so that output goes in fewer, fuller
// events, each costing a page about as much to run as a small one. Pages
// that keep up see no wait: then the reader takes what there is at once,
// which keeps the program's output flowing fastest.
void gather_while_behind(int fd, PtyEventRelay::Session& events) {
  while (events.behind() && bytes_waiting(fd) < kFullRead) {
    events.wait_for_one_run(std::chrono::milliseconds(1));
  }
}

std::optional<std::string> text_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool is_folder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool starts_as_login_shell(const std::string& shell) {
  return shell.ends_with("bash") || shell.ends_with("zsh") || shell.ends_with("fish");
}

void pty_reader_loop(int fd, uint32_t id, std::unique_ptr<PtyEventRelay::Session> events) {
  // Output is read straight into the carry-over: at most three bytes of a
  // cut character wait there between reads.
  std::string carry;
  for (;;) {
    // Nothing more is read while the pages are a window behind: the
    // program's writes then block on the full terminal.
    events->wait_for_room();
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    gather_while_behind(fd, *events);
    const std::size_t kept = carry.size();
    carry.resize(kept + kReadBlock);
    const ssize_t got = ::read(fd, carry.data() + kept, kReadBlock);
    carry.resize(kept + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) break;
    const std::size_t take = complete_utf8_length(carry);
    std::string text;
    if (take == carry.size() && is_valid_utf8(carry)) {
      text = std::move(carry);
      carry.clear();
    } else {
      text = lossy_utf8(std::string_view(carry).substr(0, take));
      carry.erase(0, take);
    }
    const std::size_t weight = text.size();
    events->send("pty-data", OrderedJson{{"data", std::move(text)}, {"id", id}}, weight);
  }
  events->send("pty-exit", OrderedJson{{"id", id}}, 0);
  ::close(fd);
}

}  // namespace

PtySession::~PtySession() {
  if (master_fd_ >= 0) ::close(master_fd_);
}

Result<Json> pty_spawn(SharedTerminalState& state, const std::shared_ptr<PtyEventRelay>& events,
                       const PtySpawnRequest& request) {
  const WindowSize size{request.cols ? std::max<uint16_t>(*request.cols, 10) : uint16_t{100},
                        request.rows ? std::max<uint16_t>(*request.rows, 2) : uint16_t{30}};
  std::string shell;
  if (request.shell && !request.shell->empty()) {
    shell = *request.shell;
  } else {
    const auto variable = text_variable("SHELL");
    shell = variable && !variable->empty() ? *variable : "/bin/bash";
  }

  SpawnOptions command;
  command.argv = {shell};
  if (starts_as_login_shell(shell)) command.argv.push_back("-l");
  command.env = environment_with(
      {}, {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"TERM_PROGRAM", "YarvoTerminal"}});
  if (request.cwd && is_folder(*request.cwd)) {
    command.cwd = request.cwd;
  } else if (const char* home = std::getenv("HOME"); home && is_folder(home)) {
    command.cwd = home;
  }

  const StartedTerminal started = YARVO_TRY(start_on_pseudo_terminal(command, size));
  auto session = std::make_unique<PtySession>(started.master_fd, started.child);
  const int reader_fd = ::fcntl(session->master_fd(), F_DUPFD_CLOEXEC, 0);
  if (reader_fd < 0) {
    const std::string error = "cannot read the pseudo-terminal: " + last_os_error_text();
    end_child(session->child());
    return Err{error};
  }

  uint32_t id;
  {
    auto held = state.lock();
    if (!held) {
      ::close(reader_fd);
      end_child(session->child());
      return Err{"busy"};
    }
    id = ++(*held)->last_id;
    (*held)->sessions.emplace(id, std::move(session));
  }

  try {
    std::thread(pty_reader_loop, reader_fd, id, events->open_session()).detach();
  } catch (const std::system_error& error) {
    ::close(reader_fd);
    if (auto held = state.lock()) {
      if (auto found = (*held)->sessions.find(id); found != (*held)->sessions.end()) {
        end_child(found->second->child());
        (*held)->sessions.erase(found);
      }
    }
    return Err{std::string("cannot start the terminal reader: ") + error.what()};
  }
  return Json{{"id", id}, {"shell", shell}};
}

Result<Json> pty_write(SharedTerminalState& state, uint32_t id, const std::string& data) {
  auto held = state.lock();
  if (!held) return Err{"busy"};
  const auto found = (*held)->sessions.find(id);
  if (found == (*held)->sessions.end()) return Err{"no such terminal"};
  YARVO_TRY(write_with_time_limit(found->second->master_fd(), data, (*held)->write_time_limit));
  return Json(nullptr);
}

Result<Json> pty_resize(SharedTerminalState& state, uint32_t id, uint16_t cols, uint16_t rows) {
  auto held = state.lock();
  if (!held) return Err{"busy"};
  const auto found = (*held)->sessions.find(id);
  if (found == (*held)->sessions.end()) return Err{"no such terminal"};
  const WindowSize size{std::max<uint16_t>(cols, 10), std::max<uint16_t>(rows, 2)};
  YARVO_TRY(resize_pseudo_terminal(found->second->master_fd(), size));
  return Json(nullptr);
}

Result<Json> pty_kill(SharedTerminalState& state, uint32_t id) {
  auto held = state.lock();
  if (!held) return Err{"busy"};
  const auto found = (*held)->sessions.find(id);
  if (found == (*held)->sessions.end()) return Json(nullptr);
  std::unique_ptr<PtySession> session = std::move(found->second);
  (*held)->sessions.erase(found);
  end_child(session->child());
  session.reset();
  return Json(nullptr);
}

}  // namespace yarvo::terminal
