#include "src/setup/permissions.h"

#include "src/core/setup_rules.h"

namespace yarvo::setup {
namespace {

core::PermissionKind kind_of(WebKitPermissionRequest* request) {
  const GType type = G_OBJECT_TYPE(request);
  if (g_type_is_a(type, WEBKIT_TYPE_GEOLOCATION_PERMISSION_REQUEST)) return core::PermissionKind::Geolocation;
  if (g_type_is_a(type, WEBKIT_TYPE_USER_MEDIA_PERMISSION_REQUEST)) {
    // Screen sharing arrives as a media request too; it is not camera or
    // microphone and must not be granted silently.
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    return webkit_user_media_permission_is_for_display_device(media) ? core::PermissionKind::DisplayCapture
                                                                     : core::PermissionKind::UserMedia;
  }
  return core::PermissionKind::Other;
}

}  // namespace

void attach_main_window_permissions(shell::Window& main_window, const std::string& start_address) {
  main_window.enable_media_capture();
  if (!core::begins_with_http(start_address)) return;
  std::optional<std::string> host = core::permission_host(start_address);
  main_window.set_permission_handler(
      [host = std::move(host)](shell::Window& window, WebKitPermissionRequest* request) {
        // The page the window shows now, not the frame that asks.
        const char* uri = webkit_web_view_get_uri(window.web_view());
        const std::optional<std::string> page = uri ? std::optional<std::string>(uri) : std::nullopt;
        if (core::permission_allowed(kind_of(request), page, host)) {
          webkit_permission_request_allow(request);
        } else {
          webkit_permission_request_deny(request);
        }
        return true;
      });
}

}  // namespace yarvo::setup
