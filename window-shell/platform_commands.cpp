// The platform commands a page may call as "plugin:<plugin>|<command>",
// after the access check has admitted them. Each plugin the shell serves has
// a file of its own (platform_<plugin>.cpp, or a folder under plugins/).

#include "window-shell/platform_commands.h"

#include <set>
#include <string_view>

namespace yarvo::shell {
namespace {

const PlatformTable& bodies() {
  static const PlatformTable table = [] {
    PlatformTable all;
    add_event_commands(all);
    add_app_commands(all);
    add_path_commands(all);
    add_window_commands(all);
    add_image_commands(all);
    add_menu_commands(all);
    add_resources_commands(all);
    return all;
  }();
  return table;
}

}  // namespace

void run_platform_command(AppCore& core, Window& window, CommandCall call) {
  const std::string_view key = std::string_view(call.name).substr(std::string_view("plugin:").size());
  const auto bar = key.find('|');
  const std::string_view plugin = key.substr(0, bar);
  static const std::set<std::string_view> plugins = {"app",  "event",     "image",   "menu",
                                                     "path", "resources", "webview", "window"};
  if (bar == std::string_view::npos || !plugins.count(plugin)) {
    call.reply.reject("plugin " + std::string(plugin) + " not found");
    return;
  }
  if (run_page_emit(core, window, call) || run_image_command(core, window, call)) return;
  const auto found = bodies().find(key);
  if (found == bodies().end()) {
    call.reply.reject("Command " + call.name + " not found");
    return;
  }
  call.reply.answer(found->second(core, window, call));
}

}  // namespace yarvo::shell
