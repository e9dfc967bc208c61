#pragma once

#include <string_view>

#include "src/config/build_settings.h"

namespace yarvo::signin {

// Build settings of the service that every desktop application of it shares.
// The keyring service name is derived from the web domain, so changing the
// domain cuts this build off from the sign-in the other applications share.
inline constexpr std::string_view kServiceDomain = config::kServiceDomain;
inline constexpr std::string_view kServiceOrigin = config::kServiceOrigin;

// Label the desktop applications send to the ticket endpoint; the page's
// sign-in wall sends the same one.
inline constexpr std::string_view kClientPanel = "zelk-desktop";

}  // namespace yarvo::signin
