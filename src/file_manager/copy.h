#pragma once

#include <string>

#include "support/result.h"

namespace yarvo::file_manager {

// Copies `from` (links followed) to the new path `to`: a folder with all it
// holds, a file with its permission bits. Nothing that exists at `to` is
// replaced or emptied; a link that leads back into the folders being copied,
// and anything that is neither a file nor a folder, stops the copy with an
// error. A link whose target is missing is copied as a link.
Result<Unit> copy_recursive(const std::string& from, const std::string& to);

}  // namespace yarvo::file_manager
