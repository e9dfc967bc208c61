// The terminal's commands. Its session table exists only in the terminal
// build (the setup hook registers it there), so everywhere else the router
// refuses the session rows before they run; pty_shells takes no state and
// is refused by its panel in the table.

#include "src/router/bind_terminal.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "src/config/build_settings.h"
#include "src/terminal/terminal.h"

namespace yarvo::router {

namespace {

using terminal::SharedTerminalState;

struct ProcessRelay {
  shell::AppHandle app;  // keeps the event sink the relay holds alive
  std::shared_ptr<terminal::PtyEventRelay> relay;
};

}  // namespace

std::shared_ptr<terminal::PtyEventRelay> process_pty_relay(const shell::AppHandle& app) {
  // Never destroyed (see the header).
  static ProcessRelay* const held = new ProcessRelay{app, terminal::PtyEventRelay::create(app.events())};
  return held->relay;
}

void bind_terminal_rows(Bindings& b, std::string panel_address, RelayForCall relay_for) {
  // Each row is bound for `panel_address`, which the router compares with
  // the row's panel before the body runs.
  const auto bind = [&b, &panel_address](std::string_view name, Body body) {
    b.bind(name, std::move(body), panel_address);
  };
  b.state_type<SharedTerminalState>(config::StateId::Terminal);
  bind("pty_shells", [](Invocation&) { return terminal::pty_shells(); });
  bind("pty_spawn", [relay_for = std::move(relay_for)](Invocation& in) {
    const terminal::PtySpawnRequest request{in.args.opt_text("shell"), in.args.opt_text("cwd"),
                                            in.args.optional<std::uint16_t>("cols"),
                                            in.args.optional<std::uint16_t>("rows")};
    return terminal::pty_spawn(in.state_as<SharedTerminalState>(), relay_for(in.call), request);
  });
  bind("pty_write", [](Invocation& in) {
    return terminal::pty_write(in.state_as<SharedTerminalState>(), in.args.get<std::uint32_t>("id"),
                               in.args.text("data"));
  });
  bind("pty_resize", [](Invocation& in) {
    return terminal::pty_resize(in.state_as<SharedTerminalState>(), in.args.get<std::uint32_t>("id"),
                                in.args.get<std::uint16_t>("cols"), in.args.get<std::uint16_t>("rows"));
  });
  bind("pty_kill", [](Invocation& in) {
    return terminal::pty_kill(in.state_as<SharedTerminalState>(), in.args.get<std::uint32_t>("id"));
  });
}

namespace {
std::shared_ptr<terminal::PtyEventRelay> relay_of_the_process(const shell::CommandCall& call) {
  return process_pty_relay(call.app);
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
