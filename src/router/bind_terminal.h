#pragma once

#include <functional>
#include <memory>
#include <string>

#include "src/router/bindings.h"
#include "src/router/router.h"
#include "src/terminal/pty_event_relay.h"
#include "window-shell/engine/application.h"

namespace yarvo::router {

// Where the shells started by a call send their output.
using RelayForCall = std::function<std::shared_ptr<terminal::PtyEventRelay>(const shell::CommandCall&)>;

// The terminal's rows with the panel address their panel is checked against
// and the relay their shells write to; bind_terminal gives the build's own
// address and the process relay. Others are for a shell built around a
// different panel and for tests.
void bind_terminal_rows(Bindings& b, std::string panel_address, RelayForCall relay_for);

// A router of the terminal's rows alone, bound for `panel_address` with the
// process relay: the terminal of a shell built around the Terminal panel
// (end-to-end tests, benchmarks).
Router terminal_panel_router(std::string panel_address);

}  // namespace yarvo::router
