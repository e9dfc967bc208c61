#include "support/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <set>

#include "support/os_error.h"

extern char** environ;

namespace yarvo {

namespace {

void close_if_open(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Both ends of one pipe; ours stays with the caller, the child's is closed
// here once the child has it.
struct PipeEnds {
  int ours = -1;
  int childs = -1;
  void close_both() {
    close_if_open(ours);
    close_if_open(childs);
  }
};

// A pipe whose child end is numbered 3 or above, so that the dup2 onto 0-2 in
// the child always makes a fresh descriptor without close-on-exec (a dup2 onto
// itself would keep the flag and the child would lose the stream).
Result<PipeEnds> make_pipe(bool child_reads) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Err{last_os_error_text()};
  PipeEnds ends;
  ends.childs = child_reads ? fds[0] : fds[1];
  ends.ours = child_reads ? fds[1] : fds[0];
  if (ends.childs <= STDERR_FILENO) {
    const int moved = ::fcntl(ends.childs, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) {
      const std::string error = last_os_error_text();
      ends.close_both();
      return Err{error};
    }
    ::close(ends.childs);
    ends.childs = moved;
  }
  return ends;
}

// posix_spawn's own objects, destroyed on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool actions_ready = false;
  bool attributes_ready = false;
  ~SpawnSetup() {
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
    if (attributes_ready) posix_spawnattr_destroy(&attributes);
  }
};

int connect_stream(posix_spawn_file_actions_t& actions, ChildStream kind, int target, bool child_reads,
                   PipeEnds& pipe) {
  switch (kind) {
    case ChildStream::Inherit:
      return 0;
    case ChildStream::Null:
      return posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                              child_reads ? O_RDONLY : O_WRONLY, 0);
    case ChildStream::Pipe:
      return posix_spawn_file_actions_adddup2(&actions, pipe.childs, target);
  }
  return EINVAL;
}

std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

std::string name_of(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::optional<std::string> path_in(const std::vector<std::string>& env) {
  std::optional<std::string> path;
  for (const auto& entry : env) {
    if (entry.rfind("PATH=", 0) == 0) path = entry.substr(5);
  }
  return path;
}

// posix_spawnp searches our PATH; a child given an environment of its own
// expects its program found on that one, as a shell would (tests put fake
// tools first there). Same rules as execvp: the first entry whose file runs,
// skipping the ones where it is missing; "Permission denied" when one existed
// but none could run.
int spawn_on_path(pid_t& pid, const std::string& path, const std::string& program, SpawnSetup& setup,
                  char* const* argv, char* const* envp) {
  bool denied = false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string folder = path.substr(start, end - start);
    start = end + 1;
    // push_back, not `= "."`: g++ 12 at -O2 reports a false -Wrestrict overlap in that assignment.
    if (folder.empty()) folder.push_back('.');
    std::string candidate = folder;
    candidate += '/';
    candidate += program;
    struct stat info;
    // An absolute folder can be looked at from here; a relative one only
    // means something after the child's change of folder.
    if (folder.front() == '/' && ::stat(candidate.c_str(), &info) != 0 &&
        (errno == ENOENT || errno == ENOTDIR)) {
      continue;
    }
    const int rc = posix_spawn(&pid, candidate.c_str(), &setup.actions, &setup.attributes, argv, envp);
    if (rc == 0) return 0;
    if (rc == EACCES) {
      denied = true;
    } else if (rc != ENOENT && rc != ENOTDIR && rc != ESTALE && rc != ENODEV && rc != ETIMEDOUT) {
      return rc;
    }
  }
  return denied ? EACCES : ENOENT;
}

}  // namespace

Result<Child> spawn_child(const SpawnOptions& options) {
  if (options.argv.empty()) return Err{os_error_text(EINVAL)};

  struct {
    PipeEnds in, out, err;
    void close_all() {
      in.close_both();
      out.close_both();
      err.close_both();
    }
  } pipes;
  const struct {
    ChildStream kind;
    PipeEnds* ends;
    bool child_reads;
  } streams[] = {{options.stdin_stream, &pipes.in, true},
                 {options.stdout_stream, &pipes.out, false},
                 {options.stderr_stream, &pipes.err, false}};
  for (const auto& stream : streams) {
    if (stream.kind != ChildStream::Pipe || options.controlling_terminal) continue;
    auto made = make_pipe(stream.child_reads);
    if (!made) {
      pipes.close_all();
      return Err{made.error()};
    }
    *stream.ends = *made;
  }

  SpawnSetup setup;
  int rc = posix_spawn_file_actions_init(&setup.actions);
  setup.actions_ready = rc == 0;
  if (rc == 0) {
    rc = posix_spawnattr_init(&setup.attributes);
    setup.attributes_ready = rc == 0;
  }
  if (rc == 0 && options.cwd) rc = posix_spawn_file_actions_addchdir_np(&setup.actions, options.cwd->c_str());
  if (options.controlling_terminal) {
    // Opened after the child's setsid() (posix_spawn makes the session
    // first) and without O_NOCTTY: the first terminal a session leader
    // opens becomes its controlling terminal.
    if (rc == 0) {
      rc = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO,
                                            options.controlling_terminal->c_str(), O_RDWR, 0);
    }
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, STDIN_FILENO, STDOUT_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, STDIN_FILENO, STDERR_FILENO);
  }
  for (int target = 0; rc == 0 && !options.controlling_terminal && target < 3; ++target) {
    rc = connect_stream(setup.actions, streams[target].kind, target, streams[target].child_reads,
                        *streams[target].ends);
  }

  // The child starts with default signal handling and nothing blocked:
  // whatever our threads block or ignore (SIGPIPE, say) is ours, not its.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // setsid() already gives the child a group of its own; asking for a group
  // as well would fail, as a session leader cannot change groups.
  if (options.new_session || options.controlling_terminal) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  if (rc == 0) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    rc = posix_spawnattr_setsigmask(&setup.attributes, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attributes, &all);
    if (rc == 0) rc = posix_spawnattr_setpgroup(&setup.attributes, 0);
    if (rc == 0) rc = posix_spawnattr_setflags(&setup.attributes, flags);
  }

  pid_t pid = -1;
  if (rc == 0) {
    const auto argv = pointers_to(options.argv);
    const auto given_envp = options.env ? pointers_to(*options.env) : std::vector<char*>{};
    char* const* envp = options.env ? given_envp.data() : environ;
    const auto child_path = options.env ? path_in(*options.env) : std::nullopt;
    if (child_path && options.argv[0].find('/') == std::string::npos) {
      rc = spawn_on_path(pid, *child_path, options.argv[0], setup, argv.data(), envp);
    } else {
      rc = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), envp);
    }
  }
  if (rc != 0) {
    pipes.close_all();
    return Err{os_error_text(rc)};
  }

  Child child;
  child.pid = pid;
  close_if_open(pipes.in.childs);
  close_if_open(pipes.out.childs);
  close_if_open(pipes.err.childs);
  child.stdin_fd = pipes.in.ours;
  child.stdout_fd = pipes.out.ours;
  child.stderr_fd = pipes.err.ours;
  return child;
}

int open_child_pidfd(pid_t pid) {
  // (Called directly: this glibc's <sys/pidfd.h> lacks C linkage for C++.)
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

Result<int> wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Err{last_os_error_text()};
  }
  return status;
}

namespace {

Result<Child> spawn_on_our_streams(std::vector<std::string> argv) {
  SpawnOptions options;
  options.argv = std::move(argv);
  options.stdin_stream = ChildStream::Inherit;
  options.stdout_stream = ChildStream::Inherit;
  options.stderr_stream = ChildStream::Inherit;
  return spawn_child(options);
}

}  // namespace

Result<Unit> start_program(std::vector<std::string> argv) {
  Child child = YARVO_TRY(spawn_on_our_streams(std::move(argv)));
  reap_in_background(child.pid);
  return Unit{};
}

Result<int> run_program(std::vector<std::string> argv) {
  Child child = YARVO_TRY(spawn_on_our_streams(std::move(argv)));
  return wait_child(child.pid);
}

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds to hand to poll: -1 without a deadline, never negative with one.
int poll_timeout(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

}  // namespace

Result<Captured> run_capture(SpawnOptions options, std::optional<std::chrono::milliseconds> limit) {
  options.stdout_stream = ChildStream::Pipe;
  Child child = YARVO_TRY(spawn_child(options));
  // Nothing is written to a piped stdin: the child reads end of file.
  close_if_open(child.stdin_fd);

  const std::optional<Clock::time_point> deadline =
      limit ? std::optional(Clock::now() + *limit) : std::nullopt;
  // A pidfd lets the same poll see the child's end, so that a child that
  // closes its stdout and keeps running still meets the limit.
  int exit_fd = limit ? open_child_pidfd(child.pid) : -1;
  bool exited = false;

  Captured captured;
  char buffer[65536];
  while (true) {
    pollfd waits[3];
    std::string* sinks[3];
    nfds_t count = 0;
    for (auto [fd, sink] : {std::pair{child.stdout_fd, &captured.stdout_bytes},
                            std::pair{child.stderr_fd, &captured.stderr_bytes}}) {
      if (fd < 0) continue;
      waits[count] = {fd, POLLIN, 0};
      sinks[count++] = sink;
    }
    const nfds_t pipe_count = count;
    if (exit_fd >= 0 && !exited) waits[count++] = {exit_fd, POLLIN, 0};

    int timeout = poll_timeout(deadline);
    // Without a pidfd the child's end is looked for now and then.
    if (pipe_count == 0 && exit_fd < 0) timeout = std::min(timeout, 10);
    const int ready = ::poll(waits, count, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      const std::string error = last_os_error_text();
      ::kill(child.pid, SIGKILL);
      close_if_open(child.stdout_fd);
      close_if_open(child.stderr_fd);
      close_if_open(exit_fd);
      (void)wait_child(child.pid);
      return Err{error};
    }
    for (nfds_t i = 0; i < pipe_count; ++i) {
      if (waits[i].revents == 0) continue;
      const ssize_t got = ::read(waits[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        int& fd = waits[i].fd == child.stdout_fd ? child.stdout_fd : child.stderr_fd;
        close_if_open(fd);
      }
    }
    if (pipe_count < count && waits[pipe_count].revents != 0) exited = true;
    const bool drained = child.stdout_fd < 0 && child.stderr_fd < 0;
    if (drained && (exited || !deadline)) break;
    if (drained && exit_fd < 0) {
      int status = 0;
      const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
      if (done == child.pid) {
        close_if_open(exit_fd);
        captured.wait_status = status;
        return captured;
      }
    }
    if (deadline && Clock::now() >= *deadline) {
      captured.timed_out = true;
      break;
    }
  }

  if (captured.timed_out) {
    const bool leads_group = options.new_process_group || options.new_session || options.controlling_terminal;
    ::kill(leads_group ? -child.pid : child.pid, SIGKILL);
  }
  close_if_open(child.stdout_fd);
  close_if_open(child.stderr_fd);
  close_if_open(exit_fd);
  captured.wait_status = YARVO_TRY(wait_child(child.pid));
  return captured;
}

std::vector<std::string> environment_with(const std::vector<std::string>& remove,
                                          const std::vector<std::pair<std::string, std::string>>& set) {
  std::set<std::string> dropped(remove.begin(), remove.end());
  for (const auto& [name, value] : set) dropped.insert(name);
  std::vector<std::string> result;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text(*entry);
    if (!dropped.count(name_of(text))) result.push_back(std::move(text));
  }
  // A name given twice keeps its last value, as repeated setenv calls would.
  std::vector<std::pair<std::string, std::string>> unique;
  for (const auto& entry : set) {
    const auto& [name, value] = entry;
    auto same = std::find_if(unique.begin(), unique.end(),
                             [&entry](const auto& item) { return item.first == entry.first; });
    if (same != unique.end()) {
      same->second = value;
    } else {
      unique.emplace_back(name, value);
    }
  }
  for (const auto& [name, value] : unique) {
    std::string text = name;
    text += '=';
    text += value;
    result.push_back(std::move(text));
  }
  return result;
}

Result<std::string> own_executable_path() {
  std::string path(256, '\0');
  while (true) {
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return Err{last_os_error_text()};
    if (static_cast<size_t>(length) < path.size()) {
      path.resize(static_cast<size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace yarvo
