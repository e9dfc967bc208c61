// Local pages: "yarvo://localhost/<path>" served from the asset table.
// Registered secure (so local pages are a secure context, like https) and
// CORS-enabled (so they may fetch their own assets).

#include <webkit2/webkit2.h>

#include "window-shell/engine/app_core.h"

namespace yarvo::shell {
namespace {

// Ends the request with an error in GIO's domain. The error is freed on return, since WebKit only
// borrows it for the call.
void fail(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& text) {
  g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* core = static_cast<AppCore*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string prefix = std::string(kAssetOrigin) + "/";
  if (!uri || std::string_view(uri).substr(0, prefix.size()) != prefix) {
    fail(request, G_IO_ERROR_NOT_FOUND, "unknown asset host");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  const AssetEntry* entry = find_asset(core->config().assets, path ? path : "/");
  if (!entry) {
    fail(request, G_IO_ERROR_NOT_FOUND, std::string("no asset ") + (path ? path : ""));
    return;
  }
  auto bytes = decompress_asset(*entry);
  if (!bytes) {
    fail(request, G_IO_ERROR_FAILED, bytes.error());
    return;
  }
  // The decompressed bytes move to the heap and the GBytes takes them over without a copy. The
  // stream holds a reference to the GBytes and is read after this function has returned, so the
  // vector must not live on the stack; the callback deletes it when the last reference goes.
  auto* owned = new std::vector<std::uint8_t>(std::move(bytes).value());
  g_autoptr(GBytes) body = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
      owned);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(body);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  // A std::string guarantees the terminating NUL that the C calls below rely on.
  const std::string mime(entry->mime);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  // Also as a header, so that scripts reading the response see the type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void register_asset_scheme(AppCore& core) {
  WebKitWebContext* context = webkit_web_context_get_default();
  // The context keeps a bare pointer to the core and has no destroy callback for it, so the core
  // must live for as long as requests can arrive. Views made without a context of their own, as in
  // Window::build, use this default one.
  webkit_web_context_register_uri_scheme(context, kAssetScheme, serve, &core, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

}  // namespace yarvo::shell
