#pragma once

#include <string>

#include "src/router/bindings.h"

namespace yarvo::router {

// The file manager's rows, bound for the panel address their panel is
// checked against; bind_file_manager gives the build's own. Another address
// is for a shell built around a different panel and for tests.
void bind_file_manager_rows(Bindings& b, std::string panel_address);

}  // namespace yarvo::router
