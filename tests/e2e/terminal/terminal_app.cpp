// A small shell for the terminal's end-to-end test: the terminal's rows of
// the shell's router, bound for the Terminal panel with the process's own
// event relay, behind the real bridge; local pages from a folder, and a few
// probes.
//
//   terminal_test_app DIR     opens DIR/index.html in the window "main"
//
// Prints "REPORT <json>" on standard error when a page calls `report`, then
// exits.

#include <cstdio>
#include <fstream>
#include <string>

#include "src/router/bind_terminal.h"
#include "src/setup/family_states.h"
#include "src/terminal/terminal.h"
#include "tests/test_app/test_app_support.h"
#include "window-shell/core/arguments.h"
#include "window-shell/engine/application.h"
#include "window-shell/engine/window.h"

using namespace yarvo;
using namespace yarvo::shell;
using namespace yarvo::testing;

namespace {

constexpr const char* kTerminalPanel = "https://app.yarvo.example/app/terminal?standalone=1&sv=1.0.0.85";

AccessTable test_table() {
  AccessTable table;
  grant(table,
        {"pty_spawn", "pty_write", "pty_kill", "pty_resize", "pty_shells", "written", "open_second",
         "close_second", "report", "plugin:event|listen"},
        {local_pages({"main", "second"})});
  return table;
}

const router::Router& terminal_router() {
  static const router::Router router = router::terminal_panel_router(kTerminalPanel);
  return router;
}

// Bytes the program of a session has written so far (its terminal's input
// side), from /proc/<pid>/io; -1 when unknown.
long written_by_session(const CommandCall& call, std::uint32_t id) {
  auto state = call.app.states().state<terminal::SharedTerminalState>("state", call.name);
  if (!state) return -1;
  pid_t child = -1;
  if (auto held = (*state)->lock()) {
    const auto found = (*held)->sessions.find(id);
    if (found != (*held)->sessions.end()) child = found->second->child();
  }
  std::ifstream io("/proc/" + std::to_string(child) + "/io");
  std::string key;
  long value = -1;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return -1;
}

bool route(CommandCall call) {
  const std::string name = call.name;
  if (name.rfind("pty_", 0) == 0) return terminal_router()(std::move(call));
  if (name == "written") {
    auto id = arg<std::uint32_t>(call, "id");
    call.reply.answer(id ? Result<Json>(Json(written_by_session(call, *id))) : Result<Json>(Err{id.error()}));
  } else if (name == "open_second") {
    WindowOptions second;
    second.label = "second";
    second.title = "second";
    second.inner_size = {320, 240};
    second.content = WindowContent::local("second.html");
    auto built = call.app.build_window(std::move(second));
    call.reply.answer(built ? Result<Json>(Json(nullptr)) : Result<Json>(Err{built.error()}));
  } else if (name == "close_second") {
    if (Window* second = call.app.find_window("second")) second->close();
    call.reply.resolve(nullptr);
  } else if (name == "report") {
    report_and_exit(call, stderr);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line(argc, argv, {}, "DIR");
  if (line.words().size() != 1) line.usage_exit();
  run_test_app(test_app_config({
      .name = "terminal-test",
      .access = test_table(),
      .assets = folder_assets(line.words()[0]),
      .invoke = route,
      .setup =
          [](const AppHandle& app) {
            setup::register_terminal_state(app.states(), kTerminalPanel);
            return open_window(
                app, plain_window("main", "terminal test", WindowContent::local("index.html"), {640, 480}));
          },
  }));
}
