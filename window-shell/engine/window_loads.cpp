// What a window shows: the loads it starts, the address committed for its
// web view (at load-committed and same-document moves), the commit time
// limit, and the failed-load page in place of the engine's error page.

#include <optional>
#include <string>

#include "support/url.h"
#include "window-shell/engine/app_core.h"
#include "window-shell/engine/window.h"

namespace yarvo::shell {
namespace {

// Scheme, host and port, for telling same-document moves (which never leave
// their origin) from a new address; read by the same URL parser as the
// access check reads the committed address with. Our own pages' scheme is
// not special, so its origin would be opaque: its host stands for it.
std::optional<std::string> origin_of(const char* uri) {
  if (!uri) return std::nullopt;
  const std::optional<Url> url = parse_url(uri);
  if (!url) return std::nullopt;
  if (url->special()) return url->origin();
  return url->scheme + "://" + url->host.value_or("") + ":" +
         (url->port ? std::to_string(*url->port) : std::string());
}

std::string local_url(const std::string& path) {
  return std::string(kAssetOrigin) + (path.empty() || path.front() != '/' ? "/" : "") + path;
}

}  // namespace

bool Window::local_page() const {
  if (!committed_url_) return false;
  const std::string prefix = std::string(kAssetOrigin) + "/";
  return committed_url_->compare(0, prefix.size(), prefix) == 0;
}

void Window::show_page(const OwnPage& page) {
  provisional_ = true;
  // As an error page: the address is both the document's own (its origin
  // and location) and the one the view reports and commits.
  webkit_web_view_load_alternate_html(view_, page.html.c_str(), page.address.c_str(), page.address.c_str());
}

void Window::load(const WindowContent& content) {
  const std::string url =
      content.kind == WindowContent::Kind::Local ? local_url(content.target) : content.target;
  // The view reports the requested address at once, long before anything
  // commits; until then the old page is still the one that calls.
  provisional_ = true;
  webkit_web_view_load_uri(view_, url.c_str());
}

void Window::commit(const char* uri) {
  committed_url_ = uri ? std::optional<std::string>(uri) : std::nullopt;
  core_.record_committed_url(id_, committed_url_);
}

void Window::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<Window*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->provisional_ = true;
      break;
    case WEBKIT_LOAD_COMMITTED:
      self->provisional_ = false;
      self->start_page();
      self->commit(webkit_web_view_get_uri(view));
      break;
    case WEBKIT_LOAD_FINISHED:
      self->provisional_ = false;
      break;
    default:
      break;
  }
}

// A load that neither commits nor fails, such as a request the network
// process keeps resending on a connection nobody answers, would leave the
// old page up with no sign of trouble. Each load gets the limit afresh; a
// replaced load ends (cancelled, then finished) before the next one starts,
// and a load that ends without a page (a download, a stop) ends its timer.
void Window::on_load_timed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<Window*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->stop_commit_timer();
      self->commit_timer_ = g_timeout_add(static_cast<guint>(self->options_.commit_time_limit->count()),
                                          on_commit_time_up, self);
      break;
    case WEBKIT_LOAD_COMMITTED:
    case WEBKIT_LOAD_FINISHED:
      self->stop_commit_timer();
      break;
    default:
      break;  // a redirect is the same load
  }
}

gboolean Window::on_commit_time_up(gpointer data) {
  auto* self = static_cast<Window*>(data);
  self->commit_timer_ = 0;
  if (self->options_.failed_load_page) {
    self->show_page(*self->options_.failed_load_page);  // cancels the stalled load
  } else {
    webkit_web_view_stop_loading(self->view_);
  }
  return G_SOURCE_REMOVE;
}

void Window::stop_commit_timer() {
  if (commit_timer_ != 0) g_source_remove(commit_timer_);
  commit_timer_ = 0;
}

namespace {
// Loads that end without a page: replaced by another navigation or stopped,
// turned into a download by a policy decision, or taken over by a plug-in.
// The engine draws no error page for these either.
bool cancelled_load(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR,
                         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}
}  // namespace

// The view reports failures of its top frame only (a certificate it refuses
// included, once nobody took load-failed-with-tls-errors); sub-frames fail
// inside their page.
gboolean Window::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  auto* self = static_cast<Window*>(data);
  self->provisional_ = false;
  if (!self->options_.failed_load_page || cancelled_load(error)) return FALSE;
  self->show_page(*self->options_.failed_load_page);
  return TRUE;
}

// An error answer to the top frame that the view cannot show, such as a
// proxy's bare 502 to a tunnel it could not open, would be taken for a
// download and leave the window blank: it is a failed load like any other.
// (An error page with a body the view shows is a page, and its sign-in
// wall deals with it.)
gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE || !self->options_.failed_load_page) return FALSE;
  auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(answer) ||
      webkit_response_policy_decision_is_mime_type_supported(answer)) {
    return FALSE;
  }
  if (webkit_uri_response_get_status_code(webkit_response_policy_decision_get_response(answer)) < 400) {
    return FALSE;  // a file to download
  }
  webkit_policy_decision_ignore(decision);
  self->show_page(*self->options_.failed_load_page);
  return TRUE;
}

void Window::on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  // Outside a provisional load, a new address of the same origin is a
  // same-document move of the committed page (history.pushState, a
  // fragment); anything else waits for its commit.
  if (self->provisional_ || !self->committed_url_) return;
  const char* uri = webkit_web_view_get_uri(view);
  const auto origin = origin_of(uri);
  if (origin && origin == origin_of(self->committed_url_->c_str())) self->commit(uri);
}

}  // namespace yarvo::shell
