#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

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

struct TerminalCommand {
  std::vector<std::string> argv;
  std::vector<std::string> env;  // "K=V"
  std::optional<std::string> cwd;
};

Result<StartedTerminal> start_on_pseudo_terminal(const TerminalCommand& command, WindowSize size);

Result<Unit> resize_pseudo_terminal(int master_fd, WindowSize size);

// Writes every byte, waiting for room at most `limit` in all; a terminal
// whose program takes no input fails with the would-block error text.
Result<Unit> write_with_time_limit(int master_fd, std::string_view bytes, std::chrono::milliseconds limit);

// Hang-up first, then up to five looks 50 ms apart, then SIGKILL; the child
// is reaped either way (when it has ended).
void end_child(pid_t child);

}  // namespace yarvo::terminal
