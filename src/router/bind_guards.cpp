// The own page's progress reports: gate open, gate shown, page ready.

#include "src/config/build_settings.h"
#include "src/core/shell_flags.h"
#include "src/guards/guards.h"
#include "src/router/bindings.h"
#include "window-shell/engine/application.h"
#include "window-shell/engine/window.h"

namespace yarvo::router {
namespace {

bool own_page(const shell::CommandCall& call) {
  return guards::is_own_main_page(call.window_label, call.window.current_url(), config::kPanelAddress);
}

Result<Json> gate(bool open, const shell::CommandCall& call) {
  const shell::WindowHandle& window = call.window;
  return guards::yarvo_gate(open, own_page(call), core::shell_flags(),
                            [&] { return window.run([](shell::Window& w) { w.show(); }); });
}

}  // namespace

void bind_guards(Bindings& b) {
  using shell::CommandCall;
  b.bind<cmd::YarvoGateOpen>([](CommandCall& call) { return gate(true, call); });
  b.bind<cmd::YarvoGateShow>([](CommandCall& call) { return gate(false, call); });
  b.bind<cmd::YarvoAppReady>(
      [](CommandCall& call) { return guards::yarvo_app_ready(own_page(call), core::shell_flags()); });
}

}  // namespace yarvo::router
