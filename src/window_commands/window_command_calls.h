#pragma once

// The three window commands as the router calls them: the named arguments
// taken from a page's call (with the shared argument errors), then the body.
// Where each runs (worker or main loop) is the router's choice; these block
// only the thread they are called on.

#include <string_view>

#include "support/json.h"
#include "support/result.h"
#include "window-shell/application.h"

namespace yarvo::window_commands {

// `op` text, `width` and `height` optional numbers; the calling window.
Result<Json> call_yarvo_window_ctl(const shell::CommandCall& call);
// `url` text, `width` and `height` optional numbers, `label` and `title`
// optional texts; the application, not the calling window.
Result<Json> call_yarvo_open_window(const shell::CommandCall& call, std::string_view panel_address);
// `url` text.
Result<Json> call_yarvo_open_app_window(const shell::CommandCall& call, std::string_view panel_address);

}  // namespace yarvo::window_commands
