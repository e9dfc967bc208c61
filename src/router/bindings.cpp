#include "src/router/bindings.h"

#include <cstdio>
#include <cstdlib>

namespace yarvo::router {

namespace {
[[noreturn]] void binding_mistake(const std::string& text) {
  // A wrong bind_<family> file must not start a shell that answers oddly.
  std::fprintf(stderr, "router: %s\n", text.c_str());
  std::abort();
}
}  // namespace

bool panel_admits(const config::CommandSpec& spec, std::string_view panel_address) {
  const config::PanelSpec* panel = config::panel_spec(spec.panel);
  return panel == nullptr || panel_address.find(panel->address_part) != std::string_view::npos;
}

std::string body_failed_text(std::string_view command, const std::exception& error) {
  return "command " + std::string(command) + " failed: " + error.what();
}

Bindings::Bindings() : rows_(config::kCommands.size()) {}

void Bindings::add(std::size_t index, std::string_view name, RowEntry entry) {
  if (rows_[index]) binding_mistake("command `" + std::string(name) + "` bound twice");
  rows_[index] = std::move(entry);
}

void Bindings::note_state_type(config::StateId id, std::type_index type) {
  for (const auto& [known, known_type] : state_types_) {
    if (known != id) continue;
    if (known_type != type) {
      binding_mistake("state `" + std::string(config::state_spec(id).name) + "` named by two types");
    }
    return;
  }
  state_types_.emplace_back(id, type);
}

const RowEntry* Bindings::row(const config::CommandSpec& spec) const {
  const RowEntry& entry = rows_[static_cast<std::size_t>(&spec - config::kCommands.data())];
  return entry ? &entry : nullptr;
}

std::string unbound_command_text(std::string_view name) {
  return "command " + std::string(name) + " is not available in this build";
}

}  // namespace yarvo::router
