// The app plugin: what the running program knows about itself.

#include <string>

#include "window-shell/plugins/platform_commands.h"

namespace yarvo::shell::platform {

PlatformAnswer app_version(PlatformCall& call, NoArgs&) { return Json(call.core.config().version); }
PlatformAnswer app_name(PlatformCall& call, NoArgs&) { return Json(call.core.config().name); }
PlatformAnswer app_identifier(PlatformCall& call, NoArgs&) { return Json(call.core.config().identifier); }
PlatformAnswer app_window_shell_version(PlatformCall&, NoArgs&) { return Json(std::string("1.0.0")); }
// How the program was packaged is not known to the running program.
PlatformAnswer app_bundle_type(PlatformCall&, NoArgs&) { return Json(nullptr); }
// The shell raises no application-level events, so there is nothing to
// register for; accepting keeps pages that ask for them working.
PlatformAnswer app_register_listener(PlatformCall&, NoArgs&) { return Json(nullptr); }
PlatformAnswer app_remove_listener(PlatformCall&, NoArgs&) { return Json(nullptr); }
PlatformAnswer app_supports_multiple_windows(PlatformCall&, NoArgs&) { return Json(true); }

}  // namespace yarvo::shell::platform
