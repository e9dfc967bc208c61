#pragma once

// Accelerators as a page writes them: "Ctrl+Shift+S" (modifiers Ctrl,
// Control, CmdOrCtrl, Shift, Alt, Option, Super, Meta; keys as GTK names
// them, plus Enter, Esc, Plus, Space, PageUp, ...) or GTK's own
// "<Control><Shift>s". GTK reads the key names.

#include <string>

#include "support/result.h"
#include "window-shell/plugins/menu/menu_model.h"

namespace yarvo::shell {

// "invalid accelerator `<text>`" for one that does not parse.
Result<Accelerator> parse_accelerator(const std::string& text);

}  // namespace yarvo::shell
