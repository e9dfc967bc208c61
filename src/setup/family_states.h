#pragma once

// The shared states of the command families, in the order the setup hook
// registers them. Each family's bodies take their state by the same type in
// its src/router/bind_<family>.cpp, or the router cannot find it.

#include <string_view>

#include "window-shell/core/state_registry.h"

namespace yarvo::setup {

// 1 and 2: the self-update and the app-store download slots
// (downloads::UpdateSlot, downloads::BrevakSlot), always, with no download.
void register_download_slots(shell::StateRegistry& states);
// 3: only when the Panel address names the system monitor.
void register_system_monitor_state(shell::StateRegistry& states, std::string_view panel_address);
// 4: only when the Panel address names the terminal: an empty session table
// (terminal::SharedTerminalState).
void register_terminal_state(shell::StateRegistry& states, std::string_view panel_address);
// 5: the game client's state (game::SharedGameState), always, with no job.
void register_game_state(shell::StateRegistry& states);

}  // namespace yarvo::setup
