#pragma once

#include <string>

#include "src/router/bindings.h"

namespace yarvo::router {

// The security suite's rows, bound for the panel address their panel is
// checked against; bind_security_suite gives the build's own. Another
// address is for tests.
void bind_security_suite_rows(Bindings& b, std::string panel_address);

}  // namespace yarvo::router
