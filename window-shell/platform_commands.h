#pragma once

// The platform commands, one file per plugin: each adds its bodies to the
// table that run_platform_command looks "<plugin>|<command>" up in.

#include <functional>
#include <map>
#include <string>

#include "window-shell/app_core.h"
#include "window-shell/window.h"

namespace yarvo::shell {

using PlatformBody = Result<Json> (*)(AppCore&, Window&, const CommandCall&);
using PlatformTable = std::map<std::string, PlatformBody, std::less<>>;

void add_event_commands(PlatformTable& table);
// A page's emit or emit_to, answered once the pages have run the event;
// false for any other command.
bool run_page_emit(AppCore& core, Window& window, CommandCall& call);
void add_app_commands(PlatformTable& table);
void add_path_commands(PlatformTable& table);
// The window and webview plugins.
void add_window_commands(PlatformTable& table);
void add_image_commands(PlatformTable& table);
// `image|rgba`, answered as bytes, and `image|from_bytes` and
// `image|from_path`, answered once decoded; false for any other command.
bool run_image_command(AppCore& core, Window& window, CommandCall& call);
void add_menu_commands(PlatformTable& table);
void add_resources_commands(PlatformTable& table);
// Puts the app menu, if a page set one, above a window being built.
void show_app_menu(AppCore& core, Window& window);

}  // namespace yarvo::shell
