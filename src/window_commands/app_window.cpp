#include "src/window_commands/app_window.h"

#include "src/window_commands/window_rules.h"
#include "support/spawn.h"

namespace yarvo::window_commands {

Result<Json> yarvo_open_app_window(std::string_view url, std::string_view panel_address,
                                   const ExecutableLocator& locate_executable) {
  const SameHostAddresses addresses = YARVO_TRY(check_same_host(url, panel_address, kOpenAppWindowTexts));
  const std::string executable = YARVO_TRY(locate_executable());

  YARVO_TRY(start_program({executable, addresses.target.href()}));
  return Json(nullptr);
}

Result<Json> yarvo_open_app_window(std::string_view url, std::string_view panel_address) {
  return yarvo_open_app_window(url, panel_address, [] { return own_executable_path(); });
}

}  // namespace yarvo::window_commands
