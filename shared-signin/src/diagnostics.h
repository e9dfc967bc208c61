#pragma once

#include <string_view>

namespace yarvo::signin {

// Writes "[yarvo-signin] " + message + "\n" to standard error as one write,
// so that lines of concurrent threads do not interleave. Never pass a token.
void signin_diagnostic(std::string_view message);

}  // namespace yarvo::signin
