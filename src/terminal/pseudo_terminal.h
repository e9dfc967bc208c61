#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string_view>

#include "support/result.h"
#include "support/spawn.h"

namespace yarvo::terminal {

struct WindowSize {
  uint16_t cols;
  uint16_t rows;
};

// A shell started on the slave side of a new pseudo-terminal. The master
// side is close-on-exec and non-blocking; nothing of ours keeps the slave
// side open once the child has it.
struct StartedTerminal {
  int master_fd = -1;
  pid_t child = -1;
};

// Starts `command` (its program, arguments, environment and folder) with
// the new terminal as its controlling terminal and its three streams.
Result<StartedTerminal> start_on_pseudo_terminal(SpawnOptions command, WindowSize size);

Result<Unit> resize_pseudo_terminal(int master_fd, WindowSize size);

// Writes every byte, waiting for room at most `limit` in all; a terminal
// whose program takes no input fails with the would-block error text.
Result<Unit> write_with_time_limit(int master_fd, std::string_view bytes, std::chrono::milliseconds limit);

// Hang-up first, then up to five looks 50 ms apart, then SIGKILL; the child
// is reaped either way (when it has ended; after SIGKILL by the process's
// one child reaper, without waiting here).
void end_child(pid_t child);

}  // namespace yarvo::terminal
