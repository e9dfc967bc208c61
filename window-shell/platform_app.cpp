// The app plugin: what the running program knows about itself.

#include <string>

#include "window-shell/platform_commands.h"

namespace yarvo::shell {
namespace {

Result<Json> app_version(AppCore& core, Window&, const CommandCall&) { return Json(core.config().version); }
Result<Json> app_name(AppCore& core, Window&, const CommandCall&) { return Json(core.config().name); }
Result<Json> app_identifier(AppCore& core, Window&, const CommandCall&) {
  return Json(core.config().identifier);
}
Result<Json> app_shell_version(AppCore&, Window&, const CommandCall&) { return Json(std::string("1.0.0")); }
// How the program was packaged is not known to the running program.
Result<Json> app_bundle_type(AppCore&, Window&, const CommandCall&) { return Json(nullptr); }
// The shell raises no application-level events, so there is nothing to
// register for; accepting keeps pages that ask for them working.
Result<Json> app_listener(AppCore&, Window&, const CommandCall&) { return Json(nullptr); }
Result<Json> app_multiple_windows(AppCore&, Window&, const CommandCall&) { return Json(true); }

}  // namespace

void add_app_commands(PlatformTable& table) {
  table.insert({
      {"app|version", app_version},
      {"app|name", app_name},
      {"app|window_shell_version", app_shell_version},
      {"app|identifier", app_identifier},
      {"app|bundle_type", app_bundle_type},
      {"app|register_listener", app_listener},
      {"app|remove_listener", app_listener},
      {"app|supports_multiple_windows", app_multiple_windows},
  });
}

}  // namespace yarvo::shell
