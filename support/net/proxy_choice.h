#pragma once

#include <optional>
#include <string>

namespace yarvo::net {

// A proxy resolved by our own code: libcurl alone would rank the variables
// differently and ignore upper-case HTTP_PROXY.
struct ProxyChoice {
  std::optional<std::string> proxy;     // for every request
  std::optional<std::string> no_proxy;  // hosts reached directly, comma-separated
  friend bool operator==(const ProxyChoice&, const ProxyChoice&) = default;
};

}  // namespace yarvo::net
