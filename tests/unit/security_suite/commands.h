#pragma once

#include <functional>
#include <string>
#include <vector>

#include "src/security_suite/security_suite.h"

namespace yarvo::security::testing {

// Every command of the family with fixed page arguments, so that the frame
// they share (the lock) can be checked over all of them at once.
struct NamedCommand {
  std::string name;
  std::function<Result<Json>(const SecurityEnv&, State&)> call;
  bool takes_lock = true;
};

std::vector<NamedCommand> every_command(const std::string& scratch);

}  // namespace yarvo::security::testing
