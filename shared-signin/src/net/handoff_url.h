#pragma once

#include <string>
#include <string_view>

namespace yarvo::signin {

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string percent_encode(std::string_view text);

// The local part (path, query, fragment) of an address, "/" at least, as the
// URL parser reads it, with any run of leading "/", "\", tabs, CRs and LFs
// as one "/" so it never names a host: "https://h/app/x?a=1" -> "/app/x?a=1",
// "https://h?q" -> "/?q", "https://h//a" and "https://h/\a" -> "/a".
std::string address_path(std::string_view address);

// origin + "/api/sso/session?ticket=<ticket>&next=<path>", both encoded: the
// service turns the ticket into the page's session and goes on to the path.
std::string session_handoff_url(std::string_view origin, std::string_view ticket, std::string_view path);

}  // namespace yarvo::signin
