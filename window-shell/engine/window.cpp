#include "window-shell/engine/window.h"

#include <algorithm>

#include "support/json.h"
#include "support/url.h"
#include "window-shell/engine/app_core.h"
#include "window-shell/plugins/platform_commands.h"

namespace yarvo::shell {
namespace {

constexpr const char* kMessageHandler = "yarvoIpc";

void add_script(WebKitUserContentManager* content, const std::string& source) {
  // Top frame only and at document start: sub-frames never get the page API
  // (nor its key), and page scripts always find it already in place.
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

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

namespace {
// Pages of every window, told apart for the whole run.
std::uint64_t last_page_serial = 0;
}  // namespace

Window::Window(AppCore& core, std::uint64_t id, WindowOptions options)
    : core_(core),
      id_(id),
      label_(options.label),
      options_(std::move(options)),
      page_(std::make_unique<Page>(++last_page_serial)) {}

Window::~Window() {
  stop_commit_timer();
  g_clear_object(&content_);
}

WindowHandle Window::handle() const { return core_.handle_of(id_, label_); }

Result<Unit> Window::build() {
  content_ = webkit_user_content_manager_new();
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageHandler,
                                                                              nullptr)) {
    return Err{"the command bridge of window " + label_ + " could not be registered"};
  }
  g_signal_connect(content_, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_message), this);
  add_script(content_, page_api_script(core_.invoke_key()));
  for (const std::string& script : options_.init_scripts) add_script(content_, script);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, core_.config().developer_extras);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  // Back and Forward load the page afresh: a page restored from the engine's
  // page cache would commit again without running its scripts, and so go
  // on without the listens and handles that its commit dropped.
  webkit_settings_set_enable_page_cache(settings, FALSE);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, options_.title.c_str());
  gtk_window_set_default_size(window_, options_.inner_size.width, options_.inner_size.height);
  if (!options_.resizable) {
    // A window that cannot be resized takes its size from its content.
    gtk_widget_set_size_request(GTK_WIDGET(view_), options_.inner_size.width, options_.inner_size.height);
  }
  gtk_window_set_resizable(window_, options_.resizable);
  if (options_.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = options_.min_inner_size->width;
    hints.min_height = options_.min_inner_size->height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(window_, options_.decorations);
  set_keep_above(options_.keep_above);
  gtk_window_set_skip_taskbar_hint(window_, options_.skip_taskbar);
  gtk_window_set_skip_pager_hint(window_, options_.skip_taskbar);
  if (options_.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_focus_on_map(window_, options_.focused);
  if (options_.background) {
    const Rgba c = *options_.background;
    const GdkRGBA rgba{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
    webkit_web_view_set_background_color(view_, &rgba);
    g_autoptr(GtkCssProvider) css = gtk_css_provider_new();
    const std::string rule = "window { background-color: rgba(" + std::to_string(c.red) + "," +
                             std::to_string(c.green) + "," + std::to_string(c.blue) + "," +
                             std::to_string(c.alpha / 255.0) + "); }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  box_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_box_pack_end(box_, GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(box_));

  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  if (options_.commit_time_limit) g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_timed), this);
  g_signal_connect(view_, "notify::uri", G_CALLBACK(on_uri_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);

  if (options_.maximized) gtk_window_maximize(window_);
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(box_));
  show_app_menu(core_, *this);
  if (options_.visible) gtk_widget_show(GTK_WIDGET(window_));
  load(options_.content);
  return Unit{};
}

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

void Window::evaluate_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

namespace {
// The same text for every delivery, so the engine compiles it once: a
// script of its own per event would be kept in the engine's code cache,
// event text and all, and the web process would grow with the output it
// was sent. The events travel as one argument, a JSON list of [name,
// payload] pairs, and the page API dispatches each on its own, in order.
// `page` is the id the page API drew for the page whose listens the shell
// admitted: a call still on its way when another page commits finds that
// page's API with an id of its own, which drops it before any of the new
// page's code can see it.
constexpr char kDispatchEvents[] = "var api = window.__YV_IPC; if (api) api.__dispatchList(page, events);";

// A call in the engine: its window, by id (it may be gone when the engine
// answers), the page it was sent for (whose close already counted it as
// run, if that page has gone) and its name in that page's scheduler.
struct SentEvents {
  std::weak_ptr<AppCore> core;
  std::uint64_t window_id;
  std::uint64_t page_serial;
  std::uint64_t call;
};

// A string value over the text as it is, unchecked: the JSON writer's
// output is valid UTF-8 with no NUL, and output can come as thousands of
// events a second.
GVariant* trusted_string(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, TRUE,
      [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
}
}  // namespace

void Window::queue_event(std::uint64_t stream, std::shared_ptr<const EventText> event,
                         std::function<void()> ran) {
  // A window being torn down runs nothing more.
  if (page_->closed()) {
    if (ran) ran();
    return;
  }
  page_->events().queue(stream, std::move(event), std::move(ran));
}

void Window::send_queued_events() {
  Completions not_heard;
  const auto heard = [this](const std::string& name) { return page_->listens(name); };
  for (EventScheduler::Call& call : page_->events().take_calls(heard, not_heard)) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "page", g_variant_new_string(page_->api_id().c_str()));
    g_variant_dict_insert_value(&arguments, "events", trusted_string(std::move(call.events_json)));
    g_autoptr(GVariant) values = g_variant_ref_sink(g_variant_dict_end(&arguments));
    auto* sent = new SentEvents{core_.weak_from_this(), id_, page_->serial(), call.id};
    webkit_web_view_call_async_javascript_function(view_, kDispatchEvents, -1, values, nullptr, nullptr,
                                                   nullptr, events_ran, sent);
  }
  // Last: a completion may queue more, or close the window.
  run_all(not_heard);
}

void Window::events_ran(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SentEvents> sent(static_cast<SentEvents*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  const auto core = sent->core.lock();
  Window* window = core ? core->find_by_id(sent->window_id) : nullptr;
  // A call of a page that has gone was counted as run when it went.
  if (!window || window->page_->serial() != sent->page_serial) return;
  Completions ran = window->page_->events().completed(sent->call);
  run_all(ran);
  // Looked up again: a completion may have closed the window.
  if ((window = core->find_by_id(sent->window_id))) window->send_queued_events();
}

void Window::start_page() {
  std::unique_ptr<Page> gone = std::exchange(page_, std::make_unique<Page>(++last_page_serial));
  Completions freed = gone->close();
  gone.reset();
  run_all(freed);
}

GtkAccelGroup* Window::accel_group() {
  if (!accel_) {
    accel_ = gtk_accel_group_new();
    gtk_window_add_accel_group(window_, accel_);
    g_object_unref(accel_);
  }
  return accel_;
}

void Window::set_menu_bar(GtkWidget* bar) {
  if (menu_bar_) gtk_widget_destroy(menu_bar_);
  menu_bar_ = bar;
  if (!bar) return;
  gtk_box_pack_start(box_, bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
}

void Window::show() { gtk_widget_show(GTK_WIDGET(window_)); }
void Window::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }
void Window::focus() {
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}
namespace {
// The menu that holds GTK's grab, when it is one shown from `window`: the
// outermost of a menu and the submenus it opened.
GtkMenuShell* grabbing_menu_of(GtkWindow* window) {
  GtkWidget* grab = gtk_grab_get_current();
  if (!grab || !GTK_IS_MENU(grab)) return nullptr;
  GtkWidget* menu = grab;
  for (;;) {
    GtkWidget* attached = gtk_menu_get_attach_widget(GTK_MENU(menu));
    GtkWidget* parent = attached && GTK_IS_MENU_ITEM(attached) ? gtk_widget_get_parent(attached) : nullptr;
    if (!parent || !GTK_IS_MENU(parent)) {
      if (!attached || gtk_widget_get_toplevel(attached) != GTK_WIDGET(window)) return nullptr;
      return GTK_MENU_SHELL(menu);
    }
    menu = parent;
  }
}
}  // namespace

void Window::close() {
  closing_ = true;
  // GTK drops a close request while a menu holds its grab: a context menu
  // or a page's select list on show would keep the window open.
  if (GtkMenuShell* menu = grabbing_menu_of(window_)) gtk_menu_shell_cancel(menu);
  gtk_window_close(window_);
}
void Window::set_title(const std::string& title) { gtk_window_set_title(window_, title.c_str()); }
void Window::set_inner_size(Size size) {
  gtk_window_resize(window_, size.width, size.height);
  if (!gtk_window_get_resizable(window_))
    gtk_widget_set_size_request(GTK_WIDGET(view_), size.width, size.height);
}
void Window::center() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkMonitor* monitor =
      gtk_widget_get_window(GTK_WIDGET(window_))
          ? gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(window_)))
          : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  gtk_window_move(window_, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}
void Window::maximize() { gtk_window_maximize(window_); }
void Window::unmaximize() { gtk_window_unmaximize(window_); }
void Window::minimize() { gtk_window_iconify(window_); }
void Window::set_fullscreen(bool on) {
  on ? gtk_window_fullscreen(window_) : gtk_window_unfullscreen(window_);
}
void Window::set_keep_above(bool on) {
  keep_above_ = on;
  gtk_window_set_keep_above(window_, on);
}
void Window::set_decorations(bool on) { gtk_window_set_decorated(window_, on); }

bool Window::is_maximized() const { return gtk_window_is_maximized(window_); }
bool Window::is_minimized() const { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }
bool Window::is_fullscreen() const { return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0; }
bool Window::is_focused() const { return gtk_window_has_toplevel_focus(window_); }
bool Window::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
bool Window::is_resizable() const { return gtk_window_get_resizable(window_); }
bool Window::is_decorated() const { return gtk_window_get_decorated(window_); }

void Window::enable_media_capture() {
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  if (!settings) return;
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
}

void Window::set_permission_handler(std::function<bool(Window&, WebKitPermissionRequest*)> handler) {
  permission_handler_ = std::move(handler);
}

void Window::add_event_listener(std::function<void(const WindowEvent&)> listener) {
  listeners_.push_back(std::move(listener));
}

namespace {
void cleared(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
  const bool ok =
      webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
  if (*done) (*done)(ok);
}
}  // namespace

namespace {
struct ClearJob {
  WebKitWebsiteDataManager* data;  // a reference of its own
  std::function<void(bool)> done;
};

void page_storage_cleared(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ClearJob> job(static_cast<ClearJob*>(data));
  g_autoptr(JSCValue) value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  g_autoptr(WebKitWebsiteDataManager) manager = job->data;
  webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, cleared,
                                    new std::function<void(bool)>(std::move(job->done)));
}
}  // namespace

void Window::clear_website_data(std::function<void(bool)> done) {
  // The data manager removes the storage that its network process finds on
  // disk. When another instance of the same profile removed those files
  // first, the storage of the page on show lives on in memory and the next
  // page reads it back; so that page's storage is cleared through the page
  // first, in a world of its own that the page's scripts cannot touch.
  static constexpr char kClearPageStorage[] = "try{localStorage.clear();sessionStorage.clear()}catch(e){}";
  auto* job =
      new ClearJob{WEBKIT_WEBSITE_DATA_MANAGER(g_object_ref(webkit_web_view_get_website_data_manager(view_))),
                   std::move(done)};
  webkit_web_view_evaluate_javascript(view_, kClearPageStorage, -1, "yarvo-storage-reset", nullptr, nullptr,
                                      page_storage_cleared, job);
}

void Window::notify(const WindowEvent& event) {
  // A listener may add listeners; walk a copy.
  auto listeners = listeners_;
  for (auto& listener : listeners) listener(event);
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

gboolean Window::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (!self->permission_handler_) return FALSE;
  return self->permission_handler_(*self, request) ? TRUE : FALSE;
}

gboolean Window::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Window*>(data)->notify({WindowEvent::Kind::Focused, true});
  return FALSE;
}

gboolean Window::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Window*>(data)->notify({WindowEvent::Kind::Focused, false});
  return FALSE;
}

gboolean Window::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Window*>(data)->notify({WindowEvent::Kind::CloseRequested});
  return FALSE;
}

gboolean Window::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<Window*>(data)->state_ = event->new_window_state;
  return FALSE;
}

void Window::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  // GTK goes on tearing the widgets down after this handler; none of our
  // handlers may see the window again.
  g_signal_handlers_disconnect_by_data(self->view_, self);
  g_signal_handlers_disconnect_by_data(self->content_, self);
  g_signal_handlers_disconnect_by_data(self->window_, self);
  self->stop_commit_timer();
  self->destroying_ = true;
  self->closing_ = true;
  Completions freed = self->page_->close();
  run_all(freed);
  self->notify({WindowEvent::Kind::Destroyed});
  self->core_.forget_window(self->id_);  // deletes self later
}

gboolean Window::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto* self = static_cast<Window*>(data);
  handle_page_message(self->core_, *self, message, reply);
  return TRUE;
}

}  // namespace yarvo::shell
