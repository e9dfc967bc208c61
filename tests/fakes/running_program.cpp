/*
 * Runs a child process while a reader thread collects its standard error with arrival times and
 * the caller polls for a line or for the end. mutex_ guards stderr_ and lines_, which both threads
 * use; pid_, status_ and ended_ are not guarded, so the calls that wait for the end or stop the
 * program belong on one thread. The wait status can be collected only once and is kept in status_
 * for later calls.
 */
#include "tests/fakes/running_program.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/spawn.h"
#include "tests/fakes/fake_service.h"

namespace yarvo::fakes {

namespace {

using namespace std::chrono_literals;

std::int64_t wall_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

RunningProgram::RunningProgram(std::vector<std::string> argv, std::vector<std::string> env) {
  start(std::move(argv), std::move(env));
}

RunningProgram::RunningProgram(const FakeService& service, std::vector<std::string> argv,
                               const std::vector<std::pair<std::string, std::string>>& set) {
  start(std::move(argv), service.environment(set));
}

void RunningProgram::start(std::vector<std::string> argv, std::vector<std::string> env) {
  SpawnOptions options;
  options.argv = std::move(argv);
  options.env = std::move(env);
  options.stderr_stream = ChildStream::Pipe;
  options.new_process_group = true;
  auto child = spawn_child(options);
  // pid_ stays -1 and no reader starts, so stop() and the destructor find nothing to signal or
  // join.
  if (!child) {
    error_ = child.error();
    return;
  }
  pid_ = child->pid;
  const int fd = child->stderr_fd;
  reader_ = std::thread([this, fd] { read_all(fd); });
}

RunningProgram::~RunningProgram() { (void)stop(); }

void RunningProgram::read_all(int fd) {
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // All lines completed by one read share this time, taken before the lock so that waiting for
    // it adds no delay.
    const auto now = wall_millis();
    std::lock_guard guard(mutex_);
    const std::size_t from = stderr_.size();
    stderr_.append(buffer, static_cast<std::size_t>(got));
    // Only new bytes are searched: "ab" followed by "c\nd" records an end at 3, and "d" waits for
    // its own newline.
    for (auto end = stderr_.find('\n', from); end != std::string::npos; end = stderr_.find('\n', end + 1))
      lines_.emplace_back(end, now);
  }
  ::close(fd);
}

std::string RunningProgram::stderr_text() const {
  std::lock_guard guard(mutex_);
  return stderr_;
}

std::optional<std::int64_t> RunningProgram::wait_for_stderr(const std::string& text,
                                                            std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Both positions outlive the rounds, so each line is searched once. Lines that arrived before
  // the call count too; a last line without a newline is not matched.
  std::size_t looked = 0;  // lines already searched
  std::size_t line_start = 0;
  while (true) {
    {
      // Held for the search only, so the reader can add lines during the sleep.
      std::lock_guard guard(mutex_);
      for (; looked < lines_.size(); ++looked) {
        const auto [end, when] = lines_[looked];
        const bool found = stderr_.substr(line_start, end - line_start).find(text) != std::string::npos;
        line_start = end + 1;
        if (found) return when;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

std::optional<int> RunningProgram::wait_for_exit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    int status = 0;
    // WNOHANG returns at once while the program runs, which keeps the limit in force.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = status;
      ended_ = std::chrono::steady_clock::now();
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(10ms);
  }
  return status_;
}

std::string RunningProgram::stop(std::chrono::milliseconds grace) {
  if (pid_ > 0 && !status_) {
    bool ended = false;
    if (grace > 0ms) {
      ::kill(-pid_, SIGTERM);
      ended = wait_for_exit(grace).has_value();
    }
    if (!ended) {
      ::kill(-pid_, SIGKILL);
      auto status = wait_child(pid_);
      // -1 stands in when the wait itself failed, so status_ is set either way and a later stop()
      // skips this block.
      status_ = status ? *status : -1;
    }
  }
  // What the program started in its group can outlive it and keep its
  // standard error open: a web process whose page's script never yields
  // takes seconds to notice that the shell has gone. The group's number
  // stays taken while any member lives, so this reaches only those.
  if (pid_ > 0) ::kill(-pid_, SIGKILL);
  // The reader ends at end of file, so after the join the text holds all it read.
  if (reader_.joinable()) reader_.join();
  return stderr_text();
}

}  // namespace yarvo::fakes
