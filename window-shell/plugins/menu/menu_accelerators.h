#pragma once

// A window's menu bar binds the accelerators of every item in its menu
// and its submenus, opened or not: the widgets of a submenu exist only
// once it has been shown, so the keys are bound on the window's accel group
// and not on widgets. A key activates its item as a click would. Main
// thread only.

#include "window-shell/engine/app_core.h"

namespace yarvo::shell {

// The window's bar, or what it holds, may have changed: its bindings are
// brought up to date once the main loop is idle, one walk of the bar's
// menus however many changes came before.
void rebind_accelerators_later(AppCore& core, Window& window);

}  // namespace yarvo::shell
