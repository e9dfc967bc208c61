#pragma once

#include <atomic>
#include <cstdint>

namespace yarvo::core {

// The process-wide flags that the gate and ready commands set and the timers,
// the engine policy and the sign-in watch read. Written only by exchange,
// read without a lock.
struct ShellFlags {
  std::atomic<bool> gate_open{false};     // the sign-in wall verified a user
  std::atomic<bool> gate_started{false};  // the wall reported at all (open or shown)
  std::atomic<bool> page_ready{false};    // the page sent its ready signal
  std::atomic<std::int64_t> signed_out_baseline{0};
};

// The one instance of the running shell.
ShellFlags& shell_flags();

}  // namespace yarvo::core
