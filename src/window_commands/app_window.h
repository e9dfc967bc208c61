#pragma once

// yarvo_open_app_window: a second instance of the shell on a page of the
// panel host. Needs no window, so it is plain C++.

#include <functional>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace yarvo::window_commands {

// Where the running program's executable is; the real lookup in the shell,
// another program in tests.
using ExecutableLocator = std::function<Result<std::string>()>;

// Starts the executable with the serialised address as its one argument,
// with our environment, streams and working folder, and leaves it running
// (reaped in the background). Null, or the text of the failing check or of
// the failure to start it.
Result<Json> yarvo_open_app_window(std::string_view url, std::string_view panel_address,
                                   const ExecutableLocator& locate_executable);
Result<Json> yarvo_open_app_window(std::string_view url, std::string_view panel_address);

}  // namespace yarvo::window_commands
