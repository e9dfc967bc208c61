#pragma once

#include <filesystem>
#include <vector>

#include "support/json.h"

namespace yarvo::fakes {

// The records of a JSON-lines log; a line that does not parse (a writer
// caught mid-line) is left out.
std::vector<Json> read_json_lines(const std::filesystem::path& path);

}  // namespace yarvo::fakes
