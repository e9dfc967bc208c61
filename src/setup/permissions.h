#pragma once

#include <string>

#include "window-shell/engine/window.h"

namespace yarvo::setup {

// Media streams and WebRTC on; then, for an http(s) Start address, the
// permission handler that answers every request itself (no prompt): only
// location, camera and microphone, and only on the Start address's host.
void attach_main_window_permissions(shell::Window& main_window, const std::string& start_address);

}  // namespace yarvo::setup
