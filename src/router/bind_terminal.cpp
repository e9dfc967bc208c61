// The terminal's commands. Its session table exists only in the terminal
// build (the setup hook registers it there), so everywhere else the router
// refuses the session rows before they run; pty_shells takes no state and
// is refused by its panel in the table.

#include "src/router/bind_terminal.h"

#include <string>
#include <utility>

#include "src/adapters/pty_relay.h"
#include "src/config/build_settings.h"
#include "src/terminal/terminal.h"

namespace yarvo::router {

namespace {

using terminal::SharedTerminalState;

// The terminal family includes nothing of the configuration, so it has a
// request of its own; this names each field, so that no two of the same
// type can change places.
terminal::PtySpawnRequest spawn_request(const cmd::PtySpawnArgs& args) {
  return {.shell = args.shell, .cwd = args.cwd, .cols = args.cols, .rows = args.rows};
}

}  // namespace

void bind_terminal_rows(Bindings& bindings, std::string panel_address, RelayForCall relay_for) {
  // Each row is bound for `panel_address`, which the router compares with
  // the row's panel before the body runs.
  PanelBindings b(bindings, std::move(panel_address));
  b.bind<cmd::PtyShells>([] { return terminal::pty_shells(); });
  b.bind<cmd::PtySpawn>([relay_for = std::move(relay_for)](SharedTerminalState& state,
                                                           shell::CommandCall& call,
                                                           const cmd::PtySpawnArgs& args) {
    return terminal::pty_spawn(state, relay_for(call), spawn_request(args));
  });
  b.bind<cmd::PtyWrite>([](SharedTerminalState& state, const cmd::PtyWriteArgs& args) {
    return terminal::pty_write(state, args.id, args.data);
  });
  b.bind<cmd::PtyResize>([](SharedTerminalState& state, const cmd::PtyResizeArgs& args) {
    return terminal::pty_resize(state, args.id, args.cols, args.rows);
  });
  b.bind<cmd::PtyKill>([](SharedTerminalState& state, const cmd::PtyKillArgs& args) {
    return terminal::pty_kill(state, args.id);
  });
}

namespace {
std::shared_ptr<terminal::PtyEventRelay> relay_of_the_process(const shell::CommandCall& call) {
  return adapters::process_pty_relay(call.app);
}
}  // namespace

Router terminal_panel_router(std::string panel_address) {
  Bindings bindings;
  bind_terminal_rows(bindings, std::move(panel_address), relay_of_the_process);
  return Router(std::move(bindings));
}

void bind_terminal(Bindings& b) {
  bind_terminal_rows(b, std::string(config::kPanelAddress), relay_of_the_process);
}

}  // namespace yarvo::router
