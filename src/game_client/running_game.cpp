/*
 * Remembers the launched game's pid in a locked slot: a launch records it, later launches and
 * status requests read it, and the reaper's callback empties it.
 */
#include "src/game_client/running_game.h"

#include "support/spawn.h"

namespace yarvo::game {

std::optional<std::uint32_t> RunningGame::pid() {
  auto held = slot.lock();
  if (!held) return std::nullopt;
  return **held;
}

void RunningGame::record(std::uint32_t pid) {
  if (auto held = slot.lock()) **held = pid;
}

void RunningGame::clear_if(std::uint32_t pid) {
  auto held = slot.lock();
  if (held && **held == pid) (*held)->reset();
}

const std::shared_ptr<RunningGame>& process_running_game() {
  static const std::shared_ptr<RunningGame> running = std::make_shared<RunningGame>();
  return running;
}

bool monitor_game_exit(const std::shared_ptr<RunningGame>& running, pid_t pid) {
  // The callback owns a share of the slot, which therefore stays alive until the callback is gone.
  return reap_in_background(pid, [running, pid] { running->clear_if(static_cast<std::uint32_t>(pid)); });
}

}  // namespace yarvo::game
