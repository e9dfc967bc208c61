#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shared-signin/src/flows.h"
#include "src/signin/signin_window.h"
#include "support/json.h"
#include "support/result.h"

namespace yarvo::signin {

// What the sign-in family is given by the shell: the process-wide Gate flag
// and Signed-out baseline, the compiled-in Panel address, the shell's own
// page guard and the way to build a sign-in context.
struct SigninBindings {
  std::atomic<bool>& gate_open;
  std::atomic<std::int64_t>& signed_out_baseline;
  std::string panel_address;
  std::function<bool(SigninWindow& caller)> is_own_main_page;
  SigninContextFactory make_context = make_signin_context;
};

// The page commands. The router extracts "access" / "ticket" (its own
// invalid-argument error comes first) and runs every one but the state
// command on the blocking pool. Errors are the texts the page sees.
Result<Json> yarvo_signin_state(SigninWindow& caller, const SigninBindings& bindings);
Result<Json> yarvo_signin_mint(SigninWindow& caller, const std::string& access,
                               const SigninBindings& bindings);
Result<Json> yarvo_signin_share(SigninWindow& caller, const std::string& ticket,
                                const SigninBindings& bindings);
Result<Json> yarvo_signin_forget(const SigninBindings& bindings);
Result<Json> yarvo_signin_forget_here(const std::shared_ptr<SigninWindow>& caller,
                                      const SigninBindings& bindings);

// Clears the window's browsing data, and only then loads `address` (when
// given), so that the reloaded page no longer sees the old session. A failed
// clear still loads.
void reset_window(const std::shared_ptr<SigninWindow>& window, std::optional<std::string> address);

}  // namespace yarvo::signin
