#pragma once

// How the terminal family's output reaches the windows: one relay for the
// process, emitting through the window shell's events.

#include <memory>

#include "src/terminal/pty_event_relay.h"
#include "window-shell/engine/application.h"

namespace yarvo::adapters {

// The relay to the windows of `app`, made on first use and kept until the
// process ends: reader threads of shells still open at exit may push to it,
// so neither it nor the application it emits through may go away first.
std::shared_ptr<terminal::PtyEventRelay> process_pty_relay(const shell::AppHandle& app);

}  // namespace yarvo::adapters
