#pragma once

// The window shell's setup hook: the shared states, the sign-in start, the
// splash and the hidden main window with their scripts, the main window's
// permission answers, and the watcher threads.

#include <string>

#include "support/result.h"
#include "window-shell/engine/application.h"

namespace yarvo::setup {

// What main hands the hook: owned copies, kept for the life of the process.
struct SetupCapture {
  std::string shell_title;
  std::string start_address;
};

// Runs once on the main thread when the loop is ready. An error is the main
// window's build error (the window shell then stops the process).
Result<Unit> setup_app(const shell::AppHandle& app, const SetupCapture& capture);

}  // namespace yarvo::setup
