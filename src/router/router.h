#pragma once

// The shell's command router: the window shell hands it every admitted call
// that is not one of its own platform commands.

#include <memory>

#include "src/router/bindings.h"
#include "window-shell/engine/application.h"

namespace yarvo::router {

class Router {
 public:
  explicit Router(Bindings bindings) : bindings_(std::make_shared<const Bindings>(std::move(bindings))) {}

  // False for a name the command table does not route (the call is dropped
  // unanswered and the window shell answers "Command <name> not found").
  // Otherwise the call is answered here, or by the worker it went to.
  bool operator()(shell::CommandCall call) const;

 private:
  std::shared_ptr<const Bindings> bindings_;
};

// Every family's bindings: the bind_<family> of each family in YARVO_FAMILIES
// (src/CMakeLists.txt), in turn.
Bindings all_family_bindings();

}  // namespace yarvo::router
