// The project's configuration in the window shell, with the shell's own
// router: the access table, the asset table and the router exactly as the
// shell builds them, plus one extra key, `report`, through which the test
// page hands back what its calls answered. The windows "main" and "splash"
// both show the local placeholder page, which then calls a few commands.
//
// Prints "REPORT <window label> <json>" per window, then exits.

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "src/config/context.h"
#include "src/router/router.h"
#include "window-shell/application.h"

using namespace yarvo;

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

std::mutex reported_mutex;
std::set<std::string> reported;

}  // namespace

int main() {
  config::Context context = config::build_context_or_exit();

  shell::AccessTable access = std::move(context.access);
  if (access.allowed.count("report")) shell::fatal_exit("the configuration already has a report command");
  access.allowed["report"] = {
      shell::AccessEntry{std::nullopt, {shell::LabelPattern::compile("*")}, {}, std::nullopt}};

  shell::AppConfig app;
  app.identifier = context.identity.identifier;
  app.name = context.identity.product_name;
  app.version = context.identity.version_text;
  app.access = std::move(access);
  app.assets = context.assets.entries;
  app.invoke = [shell_router = router::Router(router::all_family_bindings())](shell::CommandCall call) {
    if (call.name != "report") return shell_router(std::move(call));
    const Json& args = call.args.json();
    std::printf("REPORT %s %s\n", call.window_label.c_str(),
                args.contains("result") ? args["result"].dump().c_str() : "null");
    std::fflush(stdout);
    call.reply.resolve(nullptr);
    std::lock_guard lock(reported_mutex);
    reported.insert(call.window_label);
    if (reported.size() == 2) call.app.exit(0);
    return true;
  };
  app.setup = [](shell::AppHandle handle) -> Result<Unit> {
    for (const char* label : {"main", "splash"}) {
      shell::WindowOptions window;
      window.label = label;
      window.title = label;
      window.inner_size = {480, 320};
      window.content = shell::WindowContent::local("index.html");
      window.init_scripts = {kCalls};
      auto built = handle.build_window(std::move(window));
      if (!built) return Err{built.error()};
    }
    return Unit{};
  };
  auto built = shell::Application::build(std::move(app));
  if (!built) shell::fatal_exit("error while running yarvo desktop shell: " + built.error());
  built->run();
}
