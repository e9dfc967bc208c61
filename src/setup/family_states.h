#pragma once

// The shared states of the command families, in the order the setup hook
// registers them. A family whose state type lives in its own folder fills
// in its function in family_states.cpp (and names the same type for the
// router in its bind_<family>.cpp).

#include <string_view>

#include "window-shell/state_registry.h"

namespace yarvo::setup {

// 1 and 2: the self-update and the app-store download slots, always, with
// no download in progress. Their types belong to the installs family.
void register_download_slots(shell::StateRegistry& states);
// 3: only when the Panel address names the system monitor.
void register_system_monitor_state(shell::StateRegistry& states, std::string_view panel_address);
// 4: only when the Panel address names the terminal. Its type belongs to the
// terminal family.
void register_terminal_state(shell::StateRegistry& states, std::string_view panel_address);
// 5: the game client's state, always, with no install job.
void register_game_state(shell::StateRegistry& states);

}  // namespace yarvo::setup
