#pragma once

// The frame every locking command of the family shares: the state's lock
// ("busy" when poisoned), held until the answer is built.

#include "src/security_suite/security_suite.h"

namespace yarvo::security {

template <class Body>
Result<Json> with_state(State& state, Body&& body) {
  auto held = state.lock();
  if (!held) return Err{"busy"};
  return body(**held);
}

}  // namespace yarvo::security
