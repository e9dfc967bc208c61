#pragma once

#include <string>

#include "src/router/bindings.h"

namespace yarvo::router {

// The system monitor's rows, bound for the panel address their panel is
// checked against; bind_system_monitor gives the build's own. Another
// address is for tests.
void bind_system_monitor_rows(Bindings& b, std::string panel_address);

}  // namespace yarvo::router
