#include "src/config/command_table.h"

namespace yarvo::config {

namespace {

const CommandSpec* find_in_table(std::string_view name, bool routed_only) {
  for (const CommandSpec& spec : kCommands) {
    // Length first: most candidates are rejected without touching their bytes.
    if (spec.name.size() == name.size() && spec.name == name && (spec.routed || !routed_only)) {
      return &spec;
    }
  }
  return nullptr;
}

}  // namespace

const CommandSpec* find_routed_command(std::string_view name) { return find_in_table(name, true); }

const CommandSpec* find_command(std::string_view name) { return find_in_table(name, false); }

const StateSpec& state_spec(StateId id) {
  for (const StateSpec& spec : kStates) {
    if (spec.id == id) return spec;
  }
  return kStates.front();  // unreachable: every StateId has a row
}

const PanelSpec* panel_spec(PanelId id) {
  for (const PanelSpec& spec : kPanels) {
    if (spec.id == id) return &spec;
  }
  return nullptr;
}

}  // namespace yarvo::config
