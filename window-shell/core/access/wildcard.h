#pragma once

#include <string_view>

namespace yarvo::shell {

// Whole-text match of a pattern where "*" stands for any run of bytes (also
// empty) and every other byte for itself. Linear backtracking on the last
// star, so no pattern can make a check slow.
bool wildcard_matches(std::string_view pattern, std::string_view text);

}  // namespace yarvo::shell
