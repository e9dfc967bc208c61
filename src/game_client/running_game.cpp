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

void monitor_game_exit(RunningGame& running, pid_t pid) {
  (void)wait_child(pid);
  running.clear_if(static_cast<std::uint32_t>(pid));
}

}  // namespace yarvo::game
