#pragma once

#include <string_view>

namespace yarvo::signin {

// Build settings of the service that every desktop application of it shares.
// The keyring service name is derived from the web domain, so changing it
// here cuts this build off from the sign-in the other applications share.
inline constexpr std::string_view kServiceDomain = "yarvo.example";
inline constexpr std::string_view kServiceOrigin = "https://yarvo.example";

// Label the desktop applications send to the ticket endpoint; the page's
// sign-in wall sends the same one.
inline constexpr std::string_view kClientPanel = "zelk-desktop";

}  // namespace yarvo::signin
