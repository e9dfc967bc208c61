#include "src/window_commands/app_window.h"

#include "src/window_commands/window_rules.h"
#include "support/spawn.h"

namespace yarvo::window_commands {

Result<Json> yarvo_open_app_window(std::string_view url, std::string_view panel_address,
                                   const ExecutableLocator& locate_executable) {
  auto addresses = check_same_host(url, panel_address, kOpenAppWindowTexts);
  if (!addresses) return Err{addresses.error()};
  auto executable = locate_executable();
  if (!executable) return Err{executable.error()};

  auto started = start_program({*executable, addresses->target.href()});
  if (!started) return Err{started.error()};
  return Json(nullptr);
}

Result<Json> yarvo_open_app_window(std::string_view url, std::string_view panel_address) {
  return yarvo_open_app_window(url, panel_address, [] { return own_executable_path(); });
}

}  // namespace yarvo::window_commands
