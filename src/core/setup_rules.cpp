/*
 * Builds the injected scripts and answers permission requests from strings alone, keeping no
 * state. The two main-window builders write their values as literals first and append the supplied
 * script last, so that it finds its variables already set. permission_host reduces the start
 * address to a host, which permission_allowed can then compare with the host of the current page.
 */
#include "src/core/setup_rules.h"

#include "src/core/script_literal.h"
#include "support/url.h"

namespace yarvo::core {

bool panel_has_system_monitor(std::string_view panel_address) {
  return panel_address.find("/app/system-monitor") != std::string_view::npos;
}

bool panel_has_terminal(std::string_view panel_address) {
  return panel_address.find("/app/terminal") != std::string_view::npos;
}

std::string splash_init_script(std::string_view boot_language) {
  return "window.__YV_LANG=" + script_string_literal(boot_language) + ";";
}

std::string main_bridge_init_script(std::string_view start_address, std::string_view boot_language,
                                    std::string_view desktop_bridge_js) {
  std::string script = "window.__YV_PANEL_URL=" + script_string_literal(start_address) + ";\n";
  script += "window.__YV_BOOT_LANG=" + script_string_literal(boot_language) + ";\n";
  script += "window.__YV_SHELL_GATE=true;\n";
  script += desktop_bridge_js;
  return script;
}

std::string main_wall_init_script(std::string_view shell_title, std::string_view signin_wall_js) {
  std::string script = "window.__YV_GATE_TITLE=" + script_string_literal(shell_title) + ";\n";
  script += signin_wall_js;
  return script;
}

bool begins_with_http(std::string_view address) {
  if (address.size() < 4) return false;
  constexpr std::string_view http = "http";
  // Folding A-Z by hand keeps the test independent of the process locale.
  for (std::size_t i = 0; i < http.size(); ++i) {
    const char c = address[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != http[i]) return false;
  }
  return true;
}

std::optional<std::string> permission_host(std::string_view start_address) {
  if (!begins_with_http(start_address)) return std::nullopt;
  const auto url = parse_url(start_address);
  if (!url || !url->host) return std::nullopt;
  return url->host;
}

bool permission_allowed(PermissionKind kind, const std::optional<std::string>& page_url,
                        const std::optional<std::string>& host) {
  if (kind != PermissionKind::Geolocation && kind != PermissionKind::UserMedia) return false;
  if (!page_url || !host) return false;
  const auto page = parse_url(*page_url);
  return page && page->host && *page->host == *host;
}

}  // namespace yarvo::core
