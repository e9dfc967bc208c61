// The shell's start-up: the configuration, the sign-in maintenance switches,
// the web view's environment, the Start address and the Shell title, then
// the window shell with the setup hook and the command router.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/config/build_settings.h"
#include "src/config/context.h"
#include "src/config/titles.h"
#include "src/core/start_address.h"
#include "src/router/router.h"
#include "src/setup/setup_app.h"
#include "src/signin/switches.h"
#include "window-shell/engine/application.h"

namespace {

using namespace yarvo;

void write_all(std::FILE* stream, const std::string& text) {
  // Nothing to do about a stream that takes no more: the process is ending.
  if (!text.empty()) (void)std::fwrite(text.data(), 1, text.size(), stream);
  (void)std::fflush(stream);
}

shell::AppConfig app_config(config::Context& context, setup::SetupCapture capture) {
  shell::AppConfig app;
  app.identifier = context.identity.identifier;
  app.name = context.identity.product_name;
  app.version = context.identity.version_text;
  app.access = std::move(context.access);
  app.assets = context.assets.entries;
  app.default_window_icon = shell::Icon{config::kWindowIconSize,
                                        config::kWindowIconSize,
                                        {context.window_icon.begin(), context.window_icon.end()}};
  app.setup = [capture = std::move(capture)](const shell::AppHandle& handle) {
    return setup::setup_app(handle, capture);
  };
  app.invoke = router::Router(router::all_family_bindings());
  return app;
}

}  // namespace

int main(int argc, char** argv) {
  // A sign-in ticket handed to the shell by whatever started it must reach
  // no child of ours: a game gets the page's ticket explicitly. Dropped
  // before any thread exists, since the environment is not thread-safe.
  unsetenv("YARVO_SSO_TICKET");
  config::Context context = config::build_context_or_exit();

  const std::vector<std::string> arguments(argv, argv + argc);
  if (auto outcome = signin::run_signin_switches(arguments)) {
    write_all(stdout, outcome->stdout_text);
    write_all(stderr, outcome->stderr_text);
    return outcome->exit_status;
  }

  // Only when unset: a value the user chose, even an empty one, stays. The
  // test and benchmark sessions give the same two to the web views they start
  // without this start-up: scripts/lib/web-view-environment.sh.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);

  setup::SetupCapture capture{config::ui_language(),
                              core::choose_start_address(config::kPanelAddress, arguments)};

  auto application = shell::Application::build(app_config(context, std::move(capture)));
  if (!application) {
    (void)std::fprintf(stderr, "error while running yarvo desktop shell: %s\n", application.error().c_str());
    return 101;
  }
  application->run();
}
