#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace yarvo::game {

// The status record of an install job; its field names are the members of
// its JSON form.
struct JobStatus {
  std::string state;
  std::string pack;
  std::string file;
  std::optional<std::string> code;
  std::optional<std::string> message;
  std::uint64_t bytes = 0;
  std::uint64_t total = 0;
  double mbps = 0;
  std::uint32_t files_done = 0;
  std::uint32_t files_total = 0;
  friend bool operator==(const JobStatus&, const JobStatus&) = default;
};

// The page's pause and cancel requests; written by the control command,
// read by the install run without a lock.
struct JobControl {
  std::atomic<bool> paused{false};
  std::atomic<bool> cancelled{false};
};

// Called with the complete status every time the run reports.
using ProgressCallback = std::function<void(const JobStatus&)>;

}  // namespace yarvo::game
