// Window commands: the caller's own window, further windows of this process
// and a second instance of the shell, all on pages of the panel host.

#include "src/config/build_settings.h"
#include "src/router/bindings.h"
#include "src/window_commands/app_window.h"
#include "src/window_commands/window_commands.h"
#include "window-shell/application.h"

namespace yarvo::router {

void bind_window(Bindings& b) {
  b.bind("yarvo_window_ctl", [](Invocation& in) {
    return window_commands::yarvo_window_ctl(in.call.window, in.args.text("op"),
                                             in.args.optional<double>("width"),
                                             in.args.optional<double>("height"));
  });
  b.bind("yarvo_open_window", [](Invocation& in) {
    const window_commands::OpenWindowRequest request{in.args.text("url"), in.args.optional<double>("width"),
                                                     in.args.optional<double>("height"),
                                                     in.args.opt_text("label"), in.args.opt_text("title")};
    return window_commands::yarvo_open_window(in.call.app, request, config::kPanelAddress);
  });
  b.bind("yarvo_open_app_window", [](Invocation& in) {
    return window_commands::yarvo_open_app_window(in.args.text("url"), config::kPanelAddress);
  });
}

}  // namespace yarvo::router
