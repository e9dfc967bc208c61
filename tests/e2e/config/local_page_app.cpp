// The project's configuration in the window shell, with the shell's own
// router: the access table, the asset table and the router exactly as the
// shell builds them, plus one extra key, `report`, through which the test
// page hands back what its calls answered. The windows "main" and "splash"
// both show the local placeholder page, which then calls a few commands.
//
// Prints "REPORT <window label> <json>" per window, then exits.

#include <cstdio>

#include "src/config/context.h"
#include "src/router/router.h"
#include "tests/test_app/test_app_support.h"
#include "window-shell/engine/application.h"

using namespace yarvo;
using namespace yarvo::testing;

namespace {

// Runs in each window before the page; calls each command and reports.
const char* const kCalls = R"(
(async () => {
  const api = window.__YV_IPC;
  const settle = (promise) => promise.then((value) => ({ok: true, value}), (error) => ({ok: false, error}));
  const answers = {};
  for (const [cmd, args] of [
    ['tts_available', {}],
    ['status', {}],
    ['plugin:tray|new', {options: {}}],
    ['plugin:window|set_title', {value: 'changed'}],
    ['plugin:window|title', {}],
  ]) answers[cmd] = await settle(api.invoke(cmd, args));
  answers.origin = location.origin;
  await api.invoke('report', {result: answers});
})();
)";

WindowReports reports({"main", "splash"});

}  // namespace

int main() {
  config::Context context = config::build_context_or_exit();

  // The shell's own identity, table and assets: what is under test.
  shell::AppConfig app;
  app.identifier = context.identity.identifier;
  app.name = context.identity.product_name;
  app.version = context.identity.version_text;
  app.access = std::move(context.access);
  grant(app.access, {"report"}, {local_pages({"*"})});
  app.assets = context.assets.entries;
  app.invoke = [shell_router = router::Router(router::all_family_bindings())](shell::CommandCall call) {
    if (call.name != "report") return shell_router(std::move(call));
    reports.report(call, stdout);
    return true;
  };
  app.setup = [](const shell::AppHandle& handle) -> Result<Unit> {
    for (const char* label : {"main", "splash"}) {
      auto window = plain_window(label, label, shell::WindowContent::local("index.html"), {480, 320});
      window.init_scripts = {kCalls};
      YARVO_TRY(open_window(handle, std::move(window)));
    }
    return Unit{};
  };
  run_test_app(std::move(app));
}
