#pragma once

// The decisions of the setup hook that need no window: which per-panel
// states a build registers, the texts of the injected scripts, and the
// permission answers of the main window.

#include <optional>
#include <string>
#include <string_view>

namespace yarvo::core {

// Plain, case-sensitive substring tests on the compiled-in Panel address
// (never on the Start address); an address may name both.
bool panel_has_system_monitor(std::string_view panel_address);
bool panel_has_terminal(std::string_view panel_address);

// "window.__YV_LANG=<boot language>;"
std::string splash_init_script(std::string_view boot_language);
// The Start address, the boot language and the gate marker, then the
// desktop bridge.
std::string main_bridge_init_script(std::string_view start_address, std::string_view boot_language,
                                    std::string_view desktop_bridge_js);
// The Shell title, then the sign-in wall.
std::string main_wall_init_script(std::string_view shell_title, std::string_view signin_wall_js);

// Whether an address begins with "http" in any letter case: the Start
// address rule let "HTTPS://<panel host>/" through its parser, so every
// later test of that prefix must agree with it.
bool begins_with_http(std::string_view address);

// The host that permission requests must come from: the Start address's
// host as the URL parser gives it; nothing when it is not an http(s)
// address, does not parse or has no host (then every request is denied).
std::optional<std::string> permission_host(std::string_view start_address);

enum class PermissionKind { Geolocation, UserMedia, DisplayCapture, Other };

// Location, camera and microphone are allowed only while the main window's
// current page is on the permission host (scheme and port not compared);
// screen capture and everything else are always denied.
bool permission_allowed(PermissionKind kind, const std::optional<std::string>& page_url,
                        const std::optional<std::string>& host);

}  // namespace yarvo::core
