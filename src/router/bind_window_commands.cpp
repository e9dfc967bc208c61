// Window commands: the caller's own window, further windows of this process
// and a second instance of the shell, all on pages of the panel host.

#include "src/config/build_settings.h"
#include "src/router/bindings.h"
#include "src/window_commands/app_window.h"
#include "src/window_commands/window_commands.h"
#include "window-shell/engine/application.h"

namespace yarvo::router {

void bind_window_commands(Bindings& b) {
  using shell::CommandCall;
  b.bind<cmd::YarvoWindowCtl>([](CommandCall& call, const cmd::YarvoWindowCtlArgs& args) {
    return window_commands::yarvo_window_ctl(call.window, args.op, args.width, args.height);
  });
  b.bind<cmd::YarvoOpenWindow>([](CommandCall& call, const cmd::YarvoOpenWindowArgs& args) {
    return window_commands::yarvo_open_window(call.app, args, config::kPanelAddress);
  });
  b.bind<cmd::YarvoOpenAppWindow>([](const cmd::YarvoOpenAppWindowArgs& args) {
    return window_commands::yarvo_open_app_window(args.url, config::kPanelAddress);
  });
}

}  // namespace yarvo::router
