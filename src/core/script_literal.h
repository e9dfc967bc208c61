#pragma once

#include <string>
#include <string_view>

namespace yarvo::core {

// A text written into an injected script as a double-quoted literal. Quotes
// and backslashes are escaped, \t \r \n as themselves, and every control,
// format, non-space separator, private-use, unassigned or combining
// (grapheme-extending) character as \u{hex}, so that a Start address or a
// title can never end the literal and invisible characters survive the trip.
// NUL is written \u{0}: "\0" followed by a digit would read as an octal escape.
std::string script_string_literal(std::string_view utf8_text);

}  // namespace yarvo::core
