#pragma once

#include "window-shell/engine/window.h"

namespace yarvo::window_commands {

// Centres the window on its monitor's work area for an inner size that was
// just asked for: GTK reports the new size only once the window system has
// carried the resize out, so the current size would centre the old window.
void center_for_inner_size(shell::Window& window, shell::Size inner);

}  // namespace yarvo::window_commands
