#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace yarvo::sysmon {

// How the family runs desktop tools. The system runner starts them with
// posix_spawnp (never through a shell); tests hand in a recording stand-in
// so that no test runs the real systemctl, renice or nvidia-smi.
class ToolRunner {
 public:
  virtual ~ToolRunner() = default;

  // Runs `program` (looked up on PATH) with the arguments, stdin from the null
  // device, stdout captured and stderr dropped; waits for it and returns what
  // it wrote to stdout as raw bytes. Empty when it cannot be started or did
  // not end within the runner's time limit.
  virtual std::string capture_stdout(const std::string& program, const std::vector<std::string>& args) = 0;

  // Runs `program` with our own standard streams and waits: the raw wait
  // status, or nothing when it could not be started.
  virtual std::optional<int> run_and_wait(const std::string& program,
                                          const std::vector<std::string>& args) = 0;

  // Starts `program` with all three streams on the null device and does not
  // wait; the child is reaped in the background. The error is the OS error.
  virtual Result<Unit> start_detached(const std::string& program, const std::vector<std::string>& args) = 0;
};

// Sends signals; 0 on success, otherwise the errno of the failure.
class SignalSender {
 public:
  virtual ~SignalSender() = default;
  virtual int send(std::uint32_t pid, int signal_number) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point monotonic() = 0;
  virtual std::chrono::system_clock::time_point wall() = 0;
};

// Tools get this long before their output counts as empty, so a hung tool
// cannot hold the calling thread for ever.
inline constexpr std::chrono::milliseconds kToolTimeLimit{30'000};

// The real implementations (process-wide singletons).
ToolRunner& system_tool_runner();
SignalSender& system_signal_sender();
Clock& system_clock();

// A runner on the real spawn helpers with a chosen time limit (tests use a
// short one with a slow stand-in tool).
class SpawnToolRunner : public ToolRunner {
 public:
  explicit SpawnToolRunner(std::chrono::milliseconds limit = kToolTimeLimit) : limit_(limit) {}
  std::string capture_stdout(const std::string& program, const std::vector<std::string>& args) override;
  std::optional<int> run_and_wait(const std::string& program, const std::vector<std::string>& args) override;
  Result<Unit> start_detached(const std::string& program, const std::vector<std::string>& args) override;

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace yarvo::sysmon
