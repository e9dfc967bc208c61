#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

#include "game-client/src/error.h"
#include "game-client/src/install/job.h"

namespace yarvo::game {

using SteadyClock = std::chrono::steady_clock;

struct SpeedSample {
  SteadyClock::time_point at;
  std::uint64_t downloaded = 0;
};

GameError cancelled_error();

// The reporting state of one install run, used on the run's thread only.
class InstallProgress {
 public:
  InstallProgress(JobStatus status, std::uint64_t present_bytes, ProgressCallback on_progress,
                  const JobControl& control);

  JobStatus& status() { return status_; }
  std::uint64_t byte_counter() const { return byte_counter_; }
  std::uint64_t downloaded() const { return downloaded_; }
  void set_byte_counter(std::uint64_t bytes) { byte_counter_ = bytes; }

  // Every decrease stops at 0.
  void lower_byte_counter(std::uint64_t bytes);
  // Bytes received and written: counted, then the speed step (at most one
  // report per 200 ms, the rate over the last 4 s).
  void add_received(std::uint64_t bytes);

  void report_status(const std::string& state);
  void report_failure(const GameError& error);
  // Holds while paused; the cancellation error once cancelled.
  GameResult<Unit> pause_gate();

  bool cancelled() const { return control_.cancelled.load(); }

 private:
  JobStatus status_;
  std::uint64_t byte_counter_;
  std::uint64_t downloaded_ = 0;
  std::deque<SpeedSample> samples_;
  SteadyClock::time_point last_report_;
  ProgressCallback on_progress_;
  const JobControl& control_;
};

}  // namespace yarvo::game
