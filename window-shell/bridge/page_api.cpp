// The page API (page-scripts/page-api.js): the first init script of every
// window, with this run's invoke key built in.

#include <string>
#include <string_view>

#include "embedded/page_api_js.h"
#include "window-shell/engine/app_core.h"

namespace yarvo::shell {

std::string page_api_script(const std::string& invoke_key) {
  static constexpr std::string_view kKeyPlace = "'@INVOKE_KEY@'";
  std::string script(embedded::page_api_js);
  const auto at = script.find(kKeyPlace);
  if (at == std::string::npos) fatal_exit("the page API script has no place for the invoke key");
  // Z85 has no quote or backslash, so the key sits in the string literal as is.
  return script.replace(at, kKeyPlace.size(), "'" + invoke_key + "'");
}

}  // namespace yarvo::shell
