#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "src/signin/signin.h"

namespace yarvo::signin {

inline constexpr std::chrono::milliseconds kSignoutWatchPeriod{1500};

// When another application signed out everywhere (the signed-out marker is
// newer than the baseline): logs it, clears the window's browsing data,
// closes the Gate flag and sends the window back to the start address,
// where the sign-in wall stands again. Returns whether to keep watching
// (false once the window is gone).
bool signed_out_elsewhere(const std::shared_ptr<SigninWindow>& main_window, const std::string& start_address,
                          const SigninBindings& bindings);

// The watcher thread's body: every period, the check above, until it says
// the window is gone. The first check comes one period after the start.
void signout_watcher(std::shared_ptr<SigninWindow> main_window, std::string start_address,
                     const SigninBindings& bindings, std::chrono::milliseconds period = kSignoutWatchPeriod);

// The main window's focus listener: a gained focus checks at once.
void focus_signin_check(bool focused, const std::shared_ptr<SigninWindow>& main_window,
                        const std::string& start_address, const SigninBindings& bindings);

}  // namespace yarvo::signin
