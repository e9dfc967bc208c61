#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared-signin/src/flows.h"

namespace yarvo::signin {

// What main prints and how it exits for a maintenance switch.
struct SwitchOutcome {
  int exit_status = 0;
  std::string stdout_text;  // whole lines, line feeds included
  std::string stderr_text;
};

// Answers "--yarvo-signin-state" (wins when both are given) or
// "--yarvo-signout" found anywhere in the arguments as whole, case-sensitive
// words; nullopt when neither is there and the shell should start. Does not
// consult YARVO_SHARED_SIGNIN.
std::optional<SwitchOutcome> run_signin_switches(
    const std::vector<std::string>& arguments,
    const SigninContextFactory& make_context = make_signin_context);

}  // namespace yarvo::signin
