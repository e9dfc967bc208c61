#include "src/core/start_address.h"

#include "src/core/setup_rules.h"
#include "support/url.h"

namespace yarvo::core {

std::string choose_start_address(std::string_view panel_address, const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) return std::string(panel_address);
  // The blanks, tabs and newlines the parser skips go here, so that every
  // later test of the address (its "http" beginning, its host) sees what the
  // parser saw.
  std::string candidate = url_parser_input(arguments[1]);
  const auto typed = parse_url(candidate);
  const auto panel = parse_url(panel_address);
  if (typed && panel && typed->scheme == "https" && typed->host && panel->host &&
      *typed->host == *panel->host)
    return candidate;
  return std::string(panel_address);
}

FirstContent classify_first_address(std::string_view address) {
  if (!begins_with_http(address)) return FirstContent::LocalPlaceholder;
  return parse_url(address) ? FirstContent::RemotePage : FirstContent::Invalid;
}

}  // namespace yarvo::core
