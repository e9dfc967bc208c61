#pragma once

#include <string>
#include <vector>

#include "support/result.h"

namespace yarvo::file_manager {

// Moves each path to the desktop trash (the freedesktop trash rules: the
// home trash under XDG_DATA_HOME, or the trash folder of the path's own
// volume), in order, stopping at the first failure with the trash
// facility's description of it.
Result<Unit> trash_paths(const std::vector<std::string>& paths);

}  // namespace yarvo::file_manager
