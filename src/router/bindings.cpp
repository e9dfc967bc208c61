#include "src/router/bindings.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace yarvo::router {

void TakenArgs::put(std::string_view key, ArgValue value) {
  values_.insert_or_assign(std::string(key), std::move(value));
}

const ArgValue& TakenArgs::find(std::string_view key) const {
  const auto found = values_.find(key);
  if (found == values_.end())
    throw std::logic_error("the command has no argument `" + std::string(key) + "`");
  return found->second;
}

void TakenArgs::throw_wrong_type(std::string_view key) {
  throw std::logic_error("argument `" + std::string(key) + "` asked for with another type than its kind");
}

namespace {
[[noreturn]] void binding_mistake(const std::string& text) {
  // A wrong bind_<family> file must not start a shell that answers oddly.
  std::fprintf(stderr, "router: %s\n", text.c_str());
  std::abort();
}
}  // namespace

void Bindings::bind(std::string_view name, Body body, std::string_view panel_address) {
  if (config::find_routed_command(name) == nullptr)
    binding_mistake("no routed command `" + std::string(name) + "`");
  if (!rows_.emplace(std::string(name), BoundRow{std::move(body), std::string(panel_address)}).second) {
    binding_mistake("command `" + std::string(name) + "` bound twice");
  }
}

const BoundRow* Bindings::row(std::string_view name) const {
  const auto found = rows_.find(name);
  return found == rows_.end() ? nullptr : &found->second;
}

void Bindings::set_state_lookup(config::StateId id, StateLookup lookup) {
  if (id == config::StateId::None) binding_mistake("a state type for StateId::None");
  if (!states_.emplace(id, std::move(lookup)).second) binding_mistake("a state type named twice");
}

const StateLookup* Bindings::state_lookup(config::StateId id) const {
  const auto found = states_.find(id);
  return found == states_.end() ? nullptr : &found->second;
}

std::string unbound_command_text(std::string_view name) {
  return "command " + std::string(name) + " is not available in this build";
}

}  // namespace yarvo::router
