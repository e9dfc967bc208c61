#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace yarvo::fakes {

class FakeService;

// A program under test running as a user runs it: the leader of a process
// group of its own (so what it starts, web processes and second instances,
// ends with it), its standard error read on a thread as it comes so that a
// chatty run never blocks on a full pipe. Stopped, group and all, when it
// goes out of scope.
class RunningProgram {
 public:
  // Starts argv with exactly this environment ("K=V" texts).
  RunningProgram(std::vector<std::string> argv, std::vector<std::string> env);
  // Starts argv with the service's environment plus these variables.
  RunningProgram(const FakeService& service, std::vector<std::string> argv,
                 const std::vector<std::pair<std::string, std::string>>& set = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return pid_ > 0; }
  // Why it did not start (the OS error text); empty when it did.
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }

  // Everything it wrote to stderr so far.
  std::string stderr_text() const;
  // The wall-clock time (milliseconds since 1970) at which the first whole
  // line of stderr containing `text` arrived, waiting up to `limit`.
  std::optional<std::int64_t> wait_for_stderr(const std::string& text, std::chrono::milliseconds limit) const;

  // The wait status once it ended on its own within the limit; nothing when
  // it is still running (it is then left running).
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
  // When wait_for_exit saw it end.
  std::chrono::steady_clock::time_point ended() const { return ended_; }

  // Ends the group unless the program already ended on its own, and gives
  // everything it wrote to stderr. With a grace period the group gets
  // SIGTERM first and SIGKILL only when the leader outlives the period.
  std::string stop(std::chrono::milliseconds grace = std::chrono::milliseconds(0));

 private:
  void start(std::vector<std::string> argv, std::vector<std::string> env);
  void read_all(int fd);

  pid_t pid_ = -1;
  std::string error_;
  std::optional<int> status_;
  std::chrono::steady_clock::time_point ended_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string stderr_;
  // For each whole line of stderr: where it ends in stderr_, and when it came.
  std::vector<std::pair<std::size_t, std::int64_t>> lines_;
};

}  // namespace yarvo::fakes
