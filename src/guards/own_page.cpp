#include "src/guards/guards.h"
#include "support/url.h"

namespace yarvo::guards {

bool is_own_main_page(std::string_view window_label, const std::optional<std::string>& page_url,
                      std::string_view panel_address) {
  const auto panel = parse_url(panel_address);
  if (!panel || !panel->host || !page_url) return false;
  const auto page = parse_url(*page_url);
  if (!page || page->scheme != "https" || !page->host) return false;
  return *page->host == *panel->host && window_label == "main";
}

}  // namespace yarvo::guards
