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

  SpawnOptions options;
  options.argv = {*executable, addresses->target.href()};
  options.stdin_stream = ChildStream::Inherit;
  options.stdout_stream = ChildStream::Inherit;
  options.stderr_stream = ChildStream::Inherit;
  auto child = spawn_child(options);
  if (!child) return Err{child.error()};
  reap_in_background(child->pid);
  return Json(nullptr);
}

Result<Json> yarvo_open_app_window(std::string_view url, std::string_view panel_address) {
  return yarvo_open_app_window(url, panel_address, [] { return own_executable_path(); });
}

}  // namespace yarvo::window_commands
