#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "support/guarded.h"

namespace yarvo::game {

// The one game this process has launched, if it still runs. The slot has a
// lock of its own (lock order: GameState, a job's status, then this slot); a
// poisoned slot reads as empty and is not written.
class RunningGame {
 public:
  // `running_game_pid`: the launched game's pid, or none.
  std::optional<std::uint32_t> pid();
  void record(std::uint32_t pid);
  // Empties the slot only when it still holds this pid, so that a late
  // monitor never clears a newer game.
  void clear_if(std::uint32_t pid);

  // Held by a launch from its "already running?" check until the new pid is
  // in the slot, so that two overlapping launches cannot both start a game.
  std::mutex& launch_turn() { return launch_turn_; }

  Guarded<std::optional<std::uint32_t>> slot;

 private:
  std::mutex launch_turn_;
};

// The process-wide slot the shell's commands share. Shared, so that a
// detached monitor never outlives the slot it empties.
const std::shared_ptr<RunningGame>& process_running_game();

// `monitor_game_exit`: once the game has ended (a failed wait counts as its
// end), empties the slot if it still holds this pid. The waiting is done by
// the process's one child reaper; false when it could not take the child.
bool monitor_game_exit(const std::shared_ptr<RunningGame>& running, pid_t pid);

}  // namespace yarvo::game
