#include "src/setup/family_states.h"

#include "src/core/setup_rules.h"
#include "src/downloads/download_slot.h"
#include "src/game_client/state.h"
#include "src/system_monitor/host_services.h"
#include "src/system_monitor/sysmon_state.h"
#include "src/terminal/terminal.h"
#include "support/guarded.h"

namespace yarvo::setup {

void register_download_slots(shell::StateRegistry& states) {
  states.manage<downloads::UpdateSlot>();
  states.manage<downloads::BrevakSlot>();
}

void register_system_monitor_state(shell::StateRegistry& states, std::string_view panel_address) {
  if (!core::panel_has_system_monitor(panel_address)) return;
  // The sampler reads everything twice at creation, so other panels never pay for it.
  states.manage<Guarded<sysmon::SysmonState>>(sysmon::SystemFiles(), sysmon::system_clock());
}

void register_terminal_state(shell::StateRegistry& states, std::string_view panel_address) {
  if (!core::panel_has_terminal(panel_address)) return;
  states.manage<terminal::SharedTerminalState>();
}

void register_game_state(shell::StateRegistry& states) { states.manage<game::SharedGameState>(); }

}  // namespace yarvo::setup
