// The platform commands a page may call as "plugin:<plugin>|<command>",
// after the access check has admitted them. Each plugin the shell serves has
// a file of its own (platform_<plugin>.cpp); the plugins that need a facility
// the shell does not have (menus, images, resource handles) answer a clear
// error here.

#include "window-shell/platform_commands.h"

#include <set>
#include <string_view>

namespace yarvo::shell {
namespace {

Result<Json> unsupported(const std::string& what) { return Err{what + " are not supported by this shell"}; }
Result<Json> image_command(AppCore&, Window&, const CommandCall&) { return unsupported("images"); }
Result<Json> menu_command(AppCore&, Window&, const CommandCall&) { return unsupported("menus"); }
Result<Json> resources_command(AppCore&, Window&, const CommandCall&) {
  return unsupported("resource handles");
}

const PlatformTable& bodies() {
  static const PlatformTable table = [] {
    PlatformTable all;
    add_event_commands(all);
    add_app_commands(all);
    add_path_commands(all);
    add_window_commands(all);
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
  if (plugin == "image") return call.reply.answer(image_command(core, window, call));
  if (plugin == "menu") return call.reply.answer(menu_command(core, window, call));
  if (plugin == "resources") return call.reply.answer(resources_command(core, window, call));
  if (run_page_emit(core, call)) return;
  const auto found = bodies().find(key);
  if (found == bodies().end()) {
    call.reply.reject("Command " + call.name + " not found");
    return;
  }
  call.reply.answer(found->second(core, window, call));
}

}  // namespace yarvo::shell
