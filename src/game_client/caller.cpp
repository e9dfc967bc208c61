/*
 * Packs a window's arguments and the build's Panel address into the value that game commands take.
 * page_address is stored without being called, so a failure in it can't surface here.
 */
#include "src/config/build_settings.h"
#include "src/game_client/commands.h"

namespace yarvo::game {

GameCaller shell_game_caller(bool gate_open, std::function<Result<std::string>()> page_address,
                             std::shared_ptr<EventSink> sink, std::string window_label) {
  GameCaller caller;
  caller.policy.gate_open = gate_open;
  caller.policy.panel_address = config::kPanelAddress;
  caller.policy.extra_path_prefixes = {};
  caller.policy.page_address = std::move(page_address);
  caller.sink = std::move(sink);
  caller.window_label = std::move(window_label);
  return caller;
}

}  // namespace yarvo::game
