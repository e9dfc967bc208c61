/*
 * Keeps the byte counts and the transfer speed of a run and passes its status to the callback.
 * Received bytes add a sample to a sliding window, from which the speed is worked out when a
 * report is due; state changes and failures are reported at once. The pause gate blocks the run's
 * own thread by polling the control flags.
 */
#include "game-client/src/install/progress.h"

#include <thread>

namespace yarvo::game {
namespace {

constexpr auto kReportInterval = std::chrono::milliseconds(200);
constexpr auto kSpeedWindow = std::chrono::seconds(4);
constexpr auto kPausePoll = std::chrono::milliseconds(40);

}  // namespace

GameError cancelled_error() { return game_error("cancelled", "cancelled by the user"); }

InstallProgress::InstallProgress(JobStatus status, std::uint64_t present_bytes, ProgressCallback on_progress,
                                 const JobControl& control)
    : status_(std::move(status)),
      byte_counter_(present_bytes),
      // A second before the start, so that the first block is reported at once.
      last_report_(SteadyClock::now() - std::chrono::seconds(1)),
      on_progress_(std::move(on_progress)),
      control_(control) {}

void InstallProgress::lower_byte_counter(std::uint64_t bytes) {
  // The counter is unsigned, so the decrease is capped: lowering 100 by 150 gives 0 instead of
  // wrapping round.
  byte_counter_ -= std::min(bytes, byte_counter_);
}

void InstallProgress::add_received(std::uint64_t bytes) {
  byte_counter_ += bytes;
  downloaded_ += bytes;
  const auto now = SteadyClock::now();
  samples_.push_back(SpeedSample{now, downloaded_});
  while (now - samples_.front().at > kSpeedWindow) samples_.pop_front();
  // The sample is already stored at this point, so blocks that arrive between reports still count
  // towards the speed.
  if (now - last_report_ < kReportInterval) return;
  last_report_ = now;
  const SpeedSample& oldest = samples_.front();
  const SpeedSample& newest = samples_.back();
  status_.mbps = 0;
  // Two samples at different times are needed, which also rules out a division by zero. For
  // example, 10485760 bytes more over 2 s give 10485760 / 2 / 1048576 = 5.
  if (samples_.size() >= 2 && oldest.at < newest.at) {
    const double seconds = std::chrono::duration<double>(newest.at - oldest.at).count();
    status_.mbps = static_cast<double>(newest.downloaded - oldest.downloaded) / seconds / 1048576.0;
  }
  report_status("running");
}

void InstallProgress::report_status(const std::string& state) {
  status_.state = state;
  status_.bytes = byte_counter_;
  if (on_progress_) on_progress_(status_);
}

void InstallProgress::report_failure(const GameError& error) {
  status_.mbps = 0;
  status_.code = error.code;
  status_.message = error.message;
  report_status(error.code == "cancelled" ? "cancelled" : "error");
}

GameResult<Unit> InstallProgress::pause_gate() {
  if (control_.cancelled.load()) return Err{cancelled_error()};
  if (!control_.paused.load()) return Unit{};
  samples_.clear();
  status_.mbps = 0;
  report_status("paused");
  while (control_.paused.load()) {
    if (control_.cancelled.load()) return Err{cancelled_error()};
    std::this_thread::sleep_for(kPausePoll);
  }
  // The window starts afresh, so that the time spent paused does not drag down the speed shown
  // afterwards.
  samples_.clear();
  status_.mbps = 0;
  report_status("running");
  return Unit{};
}

}  // namespace yarvo::game
