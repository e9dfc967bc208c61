#include "window-shell/core/state_registry.h"

namespace yarvo::shell {

std::string StateRegistry::not_managed_text(std::string_view field, std::string_view command) {
  return "state not managed for field `" + std::string(field) + "` on command `" + std::string(command) +
         "`. You must register the state with StateRegistry::manage in the setup hook before the command "
         "runs.";
}

}  // namespace yarvo::shell
