#pragma once

// The window commands that act on windows: yarvo_window_ctl on the calling
// window and yarvo_open_window on the application. Both may run on any
// thread; the window work itself is carried out on the main loop and waited
// for, so a worker blocks only itself.

#include <optional>
#include <string>
#include <string_view>

#include "src/config/command_args.h"
#include "support/json.h"
#include "support/result.h"
#include "window-shell/engine/application.h"

namespace yarvo::window_commands {

// Size, stacking, frame, state or closing of the window; null, "yarvo_window_ctl:
// unknown op", or the window shell's error (the window is gone).
Result<Json> yarvo_window_ctl(const shell::WindowHandle& window, std::string_view op,
                              std::optional<double> width, std::optional<double> height);

// Brings the window with the request's (sanitised) label to the front, or
// builds it on the request's address with the desktop bridge, and with the
// shell's offline page for a load that fails or does not commit in time;
// null, or the same-host test's text, or the window shell's error. The
// request is the page's arguments as the command table gives them.
Result<Json> yarvo_open_window(const shell::AppHandle& app, const cmd::YarvoOpenWindowArgs& request,
                               std::string_view panel_address, std::string_view desktop_bridge);
// With the desktop bridge built into the shell.
Result<Json> yarvo_open_window(const shell::AppHandle& app, const cmd::YarvoOpenWindowArgs& request,
                               std::string_view panel_address);

}  // namespace yarvo::window_commands
