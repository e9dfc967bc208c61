// The window itself: its widgets and web view, its attributes, the page it
// holds now, and the window's own signals. What it loads and commits is in
// window_loads.cpp, the delivery of events to its page in window_events.cpp,
// the clearing of its website data in window_website_data.cpp.

#include "window-shell/engine/window.h"

#include <memory>
#include <string>
#include <utility>

#include "window-shell/engine/app_core.h"
#include "window-shell/plugins/platform_commands.h"

namespace yarvo::shell {
namespace {

// Names both the registered handler and the detail of the signal connected in build(); the two
// must match for messages to arrive.
constexpr const char* kMessageHandler = "yarvoIpc";

void add_script(WebKitUserContentManager* content, const std::string& source) {
  // Top frame only and at document start: sub-frames never get the page API
  // (nor its key), and page scripts always find it already in place.
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The content manager holds its own reference to the script, so ours can go at once.
  webkit_user_script_unref(script);
}

// Pages of every window, told apart for the whole run.
std::uint64_t last_page_serial = 0;

}  // namespace

// The label is copied before the options are moved from. That holds because label_ is declared
// ahead of options_ in the class, and members are initialised in declaration order. No widget
// exists until build() has run.
Window::Window(AppCore& core, std::uint64_t id, WindowOptions options)
    : core_(core),
      id_(id),
      label_(options.label),
      options_(std::move(options)),
      page_(std::make_unique<Page>(++last_page_serial)) {}

// The commit timer's callback must not fire on a deleted window. Only the content manager is
// released here, because build() created it with a reference of our own; the widgets belong to
// GTK.
Window::~Window() {
  stop_commit_timer();
  g_clear_object(&content_);
}

WindowHandle Window::handle() const { return core_.handle_of(id_, label_); }

Result<Unit> Window::build() {
  content_ = webkit_user_content_manager_new();
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageHandler,
                                                                              nullptr)) {
    // This is the one failure build() reports, and it comes before any widget is made, so the
    // destructor has nothing but the content manager to release.
    return Err{"the command bridge of window " + label_ + " could not be registered"};
  }
  g_signal_connect(content_, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_message), this);
  // The page API goes in first, so the window's own init scripts, added after it, can already use
  // it.
  add_script(content_, page_api_script(core_.invoke_key()));
  for (const std::string& script : options_.init_scripts) add_script(content_, script);

  // A view's content manager can be set only at construction, hence g_object_new with the property
  // instead of a setter later.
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
    // GdkRGBA takes each channel as 0 to 1, so a stored 51 becomes 0.2. The view and the window
    // behind it are coloured separately, the window through a style provider.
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
  // The view is packed from the end and takes all spare room, while set_menu_bar() packs from the
  // start. A bar added at any later time therefore still lands above the view.
  gtk_box_pack_end(box_, GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(box_));

  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  // A second handler on the same signal, present only for windows with a time limit. Handlers run
  // in the order they were connected, so on_load_changed has already dealt with an event when this
  // one sees it.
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
  // Loading comes last, when every handler is connected, so that the signals of the very first
  // load are not missed.
  load(options_.content);
  return Unit{};
}

// Fire and forget: with no callback given, neither the script's result nor an exception it throws
// is reported back.
void Window::evaluate_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// The new page is in place before the old one closes, and the old one is destroyed before its
// freed completions run. A completion that looks at page() thus finds the new page, never one half
// closed.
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
    // The window took its own reference when the group was added. Dropping ours leaves accel_ a
    // borrowed pointer, good for as long as the window is.
    g_object_unref(accel_);
  }
  return accel_;
}

// Destroying the old bar also takes it out of the box. The bar passed in must not be the one
// already set, because that one is destroyed first. A null bar just leaves the window without one.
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
  // Presenting raises the window; the view also needs the focus inside it for keys to reach the
  // page.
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
    // A submenu is attached to the item that opened it, and that item's parent is the outer menu.
    // With File > Recent open, the walk goes from Recent to its item and on to File. File's own
    // item sits in a menu bar, which is not a GtkMenu, so the walk ends there and File is returned
    // if it belongs to this window.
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
  // Set before the request is made, because GTK delivers the delete event later from the main
  // loop; closing() must already be true in between.
  closing_ = true;
  // GTK drops a close request while a menu holds its grab: a context menu
  // or a page's select list on show would keep the window open.
  if (GtkMenuShell* menu = grabbing_menu_of(window_)) gtk_menu_shell_cancel(menu);
  gtk_window_close(window_);
}
void Window::set_title(const std::string& title) { gtk_window_set_title(window_, title.c_str()); }
void Window::set_inner_size(Size size) {
  gtk_window_resize(window_, size.width, size.height);
  // A window that cannot be resized ignores the resize above and follows the view's size request,
  // so the request has to change with it.
  if (!gtk_window_get_resizable(window_))
    gtk_widget_set_size_request(GTK_WIDGET(view_), size.width, size.height);
}
void Window::center() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  // A window that is not realized yet has no GdkWindow to locate, so the primary monitor stands
  // in. There may be no primary either; then the first monitor is used, and with no monitor at all
  // the window stays where it is.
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
  // The work area leaves out panels and may not start at 0. For an area of 1920x1040 at (0, 40)
  // and a window of 800x600, the window moves to x = 0 + 1120 / 2 = 560 and y = 40 + 440 / 2 =
  // 260.
  gtk_window_move(window_, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}
void Window::maximize() { gtk_window_maximize(window_); }
void Window::unmaximize() { gtk_window_unmaximize(window_); }
void Window::minimize() { gtk_window_iconify(window_); }
void Window::set_fullscreen(bool on) {
  on ? gtk_window_fullscreen(window_) : gtk_window_unfullscreen(window_);
}
void Window::set_keep_above(bool on) {
  // Remembers what was asked for; is_keep_above() answers from this, not from what the window
  // manager made of the request.
  keep_above_ = on;
  gtk_window_set_keep_above(window_, on);
}
void Window::set_decorations(bool on) { gtk_window_set_decorated(window_, on); }

bool Window::is_maximized() const { return gtk_window_is_maximized(window_); }
// Read from the last window-state event, so a call to minimize() or set_fullscreen() shows here
// only once that event has arrived.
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

void Window::notify(const WindowEvent& event) {
  // A listener may add listeners; walk a copy.
  auto listeners = listeners_;
  // A listener added during this walk first hears the next event.
  for (auto& listener : listeners) listener(event);
}

gboolean Window::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (!self->permission_handler_) return FALSE;
  // TRUE ends the signal, so the handler must then have allowed or denied the request itself.
  // FALSE, also returned when no handler is set, leaves it to WebKit's default.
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
  // FALSE lets GTK go on to its default, which destroys the window and so leads to on_destroy.
  // Listeners are told of the request but have no say in this return value.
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
  // Both flags are set before any completion or listener runs, so that code called from here can
  // already see that the window is going.
  self->destroying_ = true;
  self->closing_ = true;
  // The page closes ahead of the Destroyed notice, so what was waiting on it is settled first. An
  // event queued after this is not kept: queue_event() finds the page closed and calls its
  // completion straight away.
  Completions freed = self->page_->close();
  run_all(freed);
  self->notify({WindowEvent::Kind::Destroyed});
  // Kept last, as the listeners above may still look the window up through the core.
  self->core_.forget_window(self->id_);  // deletes self later
}

gboolean Window::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto* self = static_cast<Window*>(data);
  handle_page_message(self->core_, *self, message, reply);
  // TRUE marks the message as handled. The answer goes through the reply object, which may be kept
  // by reference and used after this returns.
  return TRUE;
}

}  // namespace yarvo::shell
