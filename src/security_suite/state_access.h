#pragma once

// The frame every locking command of the family shares: the panel guard,
// then the state's lock ("busy" when poisoned), held until the answer is built.

#include "src/security_suite/security_suite.h"

namespace yarvo::security {

template <class Body>
Result<Json> with_state(const SecurityEnv& env, State& state, Body&& body) {
  if (auto guard = require_security_suite_panel(env.panel_address); !guard) return Err{guard.error()};
  auto held = state.lock();
  if (!held) return Err{"busy"};
  return body(**held);
}

}  // namespace yarvo::security
