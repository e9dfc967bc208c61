#pragma once

// The host parser of the URL Standard: domains (UTS #46 through ICU), IPv4
// in all its shorthand forms, IPv6, and the opaque hosts of non-special
// schemes.

#include <string>
#include <string_view>

#include "support/result.h"

namespace yarvo::url_detail {

// Parses `input` (the text between the authority's "@" and its port or path)
// and gives the host as it is serialised: a lower-case ASCII domain, dotted
// IPv4, "[...]" IPv6, or the percent-encoded opaque host when `opaque` (for
// non-special schemes). The error is a short description of the fault.
Result<std::string> parse_host(std::string_view input, bool opaque);

}  // namespace yarvo::url_detail
