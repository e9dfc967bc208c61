#pragma once

#include <string>

#include "src/router/bindings.h"

namespace yarvo::router {

// The PC optimizer's rows, bound for the panel address their panel is
// checked against; bind_pc_optimizer gives the build's own. Another address
// is for tests.
void bind_pc_optimizer_rows(Bindings& b, std::string panel_address);

}  // namespace yarvo::router
