// The window and webview plugins: queries of the windows, their monitors
// and their web views, answered from GTK and WebKit.

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "window-shell/arguments.h"
#include "window-shell/platform_commands.h"

namespace yarvo::shell {
namespace {

// Writes the numbers as they are. Callers multiply by the scale factor first, so the page gets
// device pixels, not GTK's logical ones.
Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }
Json size_json(int width, int height) { return Json{{"width", width}, {"height", height}}; }

// Picks the window a command acts on: the caller's own when no label is given, otherwise the one
// with that label. An unknown label is an error and does not fall back to the caller. A successful
// result is never null, which lets callers dereference it unchecked.
Result<Window*> target_window(AppCore& core, Window& caller, const CommandCall& call) {
  std::optional<std::string> label = YARVO_TRY(opt_arg<std::string>(call, "label"));
  if (!label) return &caller;
  Window* window = core.find_by_label(*label);
  if (!window) return Err{"window not found: " + *label};
  return window;
}

// Defines one query handler. `expr` is evaluated with `w`, the target window, and `gw`, its GTK
// window, in scope; the cast to void keeps expressions that use only `w` free of an unused
// variable warning. A comma in `expr` must sit inside parentheses, or the preprocessor takes it
// for another argument.
#define YARVO_WINDOW_QUERY(fn, expr)                                        \
  Result<Json> fn(AppCore& core, Window& caller, const CommandCall& call) { \
    Window& w = *YARVO_TRY(target_window(core, caller, call));              \
    GtkWindow* gw = w.gtk_window();                                         \
    (void)gw;                                                               \
    return Json(expr);                                                      \
  }

// GTK's scale factor is a whole number: at a factor of 2, a logical length of 100 is 200 device
// pixels.
int scale(GtkWindow* w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w)); }

// The origin is the top left corner of the content on the screen. A window that is not realized
// has no GdkWindow yet and reports 0, 0.
Json inner_position(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  int x = 0, y = 0;
  if (gdk) gdk_window_get_origin(gdk, &x, &y);
  return position_json(x * scale(w), y * scale(w));
}
Json outer_position(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  GdkRectangle frame{};
  // The frame extents take in the title bar and borders that the window manager adds, which the
  // inner position leaves out. Without a GdkWindow the zeroed rectangle is what gets reported.
  if (gdk) gdk_window_get_frame_extents(gdk, &frame);
  return position_json(frame.x * scale(w), frame.y * scale(w));
}
Json inner_size(GtkWindow* w) {
  int width = 0, height = 0;
  // GTK knows this size even before the window is realized, so no GdkWindow is needed here.
  gtk_window_get_size(w, &width, &height);
  return size_json(width * scale(w), height * scale(w));
}
Json outer_size(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  // Without a GdkWindow there is no frame to measure, so the inner size is answered rather than 0
  // by 0.
  if (!gdk) return inner_size(w);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  return size_json(frame.width * scale(w), frame.height * scale(w));
}

// Describes a monitor, or gives JSON null when there is none, so callers can pass on GDK's answer
// unchecked. The work area is the part left free by panels and docks. Scaling uses the monitor's
// own factor, not a window's: 1920 x 1080 at a factor of 2 is reported as 3840 x 2160.
Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int s = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  // GDK may not know the model, and a JSON string must not be built from a null pointer.
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"position", position_json(geometry.x * s, geometry.y * s)},
              {"size", size_json(geometry.width * s, geometry.height * s)},
              {"scaleFactor", s},
              {"workArea", Json{{"position", position_json(work.x * s, work.y * s)},
                                {"size", size_json(work.width * s, work.height * s)}}}};
}

Json current_monitor(GtkWindow* w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  // A window that is not realized is on no monitor yet, so the primary one is answered for it.
  return monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk)
                          : gdk_display_get_primary_monitor(display));
}

Json primary_monitor(GtkWindow* w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // A display may have no monitor marked as primary; the first one then takes its place. With no
  // monitors at all, this pointer is null too and the page gets null.
  return monitor_json(monitor ? monitor : gdk_display_get_monitor(display, 0));
}

// Monitors come in GDK's index order, so the first entry is the one primary_monitor falls back to.
Json available_monitors(GtkWindow* w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  Json out = Json::array();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  }
  return out;
}

Json cursor_position(GtkWindow* w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  // A display can lack a seat, and a seat a pointer; the position then stays 0, 0.
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  return position_json(x * scale(w), y * scale(w));
}

// Either sign is enough for dark: the application's preference, or a theme name ending in "-dark",
// such as "Adwaita-dark".
Json theme(GtkWindow* w) {
  gboolean dark = FALSE;
  g_autofree gchar* name = nullptr;
  // g_object_get writes through untyped pointers, so `dark` has to be a gboolean, not a bool, and
  // the list must end with nullptr. The theme name arrives as a copy, which g_autofree releases.
  g_object_get(gtk_widget_get_settings(GTK_WIDGET(w)), "gtk-application-prefer-dark-theme", &dark,
               "gtk-theme-name", &name, nullptr);
  const bool dark_name = name && g_str_has_suffix(name, "-dark");
  return Json(dark || dark_name ? "dark" : "light");
}

// Each line defines a handler that the table below refers to by name. Maximizable answers the same
// as resizable, in step with window_toggle_maximize, which leaves a fixed-size window alone.
// Comparing with FALSE turns a gboolean, which is an int, into a JSON true or false instead of a
// number. A window without a title gives an empty string.
YARVO_WINDOW_QUERY(window_scale_factor, scale(gw))
YARVO_WINDOW_QUERY(window_inner_position, inner_position(gw))
YARVO_WINDOW_QUERY(window_outer_position, outer_position(gw))
YARVO_WINDOW_QUERY(window_inner_size, inner_size(gw))
YARVO_WINDOW_QUERY(window_outer_size, outer_size(gw))
YARVO_WINDOW_QUERY(window_is_fullscreen, w.is_fullscreen())
YARVO_WINDOW_QUERY(window_is_minimized, w.is_minimized())
YARVO_WINDOW_QUERY(window_is_maximized, w.is_maximized())
YARVO_WINDOW_QUERY(window_is_focused, w.is_focused())
YARVO_WINDOW_QUERY(window_is_decorated, w.is_decorated())
YARVO_WINDOW_QUERY(window_is_resizable, w.is_resizable())
YARVO_WINDOW_QUERY(window_is_maximizable, w.is_resizable())
YARVO_WINDOW_QUERY(window_is_minimizable, true)
YARVO_WINDOW_QUERY(window_is_closable, gtk_window_get_deletable(gw) != FALSE)
YARVO_WINDOW_QUERY(window_is_visible, w.is_visible())
YARVO_WINDOW_QUERY(window_is_enabled, gtk_widget_get_sensitive(GTK_WIDGET(gw)) != FALSE)
YARVO_WINDOW_QUERY(window_title, std::string(gtk_window_get_title(gw) ? gtk_window_get_title(gw) : ""))
YARVO_WINDOW_QUERY(window_current_monitor, current_monitor(gw))
YARVO_WINDOW_QUERY(window_primary_monitor, primary_monitor(gw))
YARVO_WINDOW_QUERY(window_available_monitors, available_monitors(gw))
YARVO_WINDOW_QUERY(window_cursor_position, cursor_position(gw))
YARVO_WINDOW_QUERY(window_theme, theme(gw))
YARVO_WINDOW_QUERY(window_is_always_on_top, w.is_keep_above())

Result<Json> window_get_all(AppCore& core, Window&, const CommandCall&) {
  Json out = Json::array();
  // These labels are what target_window looks up when a command names its window.
  for (Window* window : core.windows()) out.push_back(window->label());
  return out;
}

Result<Json> window_monitor_from_point(AppCore&, Window& caller, const CommandCall& call) {
  const double x = YARVO_TRY(arg<double>(call, "x"));
  const double y = YARVO_TRY(arg<double>(call, "y"));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(caller.gtk_window()));
  const int s = gtk_widget_get_scale_factor(GTK_WIDGET(caller.gtk_window()));
  // The page sends device pixels while GDK expects logical ones, so the point is divided by the
  // scale of the caller's window, and the cast drops the fraction: 3001 at a factor of 2 becomes
  // 1500. For a point outside every monitor, GDK picks one close to it.
  return monitor_json(
      gdk_display_get_monitor_at_point(display, static_cast<int>(x / s), static_cast<int>(y / s)));
}

Result<Json> window_toggle_maximize(AppCore& core, Window& caller, const CommandCall& call) {
  Window& w = *YARVO_TRY(target_window(core, caller, call));
  // A fixed-size window is left as it is, and the page gets the same null as after a toggle.
  if (!w.is_resizable()) return Json(nullptr);
  w.is_maximized() ? w.unmaximize() : w.maximize();
  return Json(nullptr);
}

// Serves every command that exists only on mobile systems; the error takes the command's name from
// the call, so one handler is enough.
Result<Json> mobile_only(AppCore&, Window&, const CommandCall& call) {
  return Err{call.name + " is not available on this platform"};
}

Result<Json> webview_get_all(AppCore& core, Window&, const CommandCall&) {
  Json out = Json::array();
  for (Window* window : core.windows()) {
    // A window holds one web view, which goes by the window's own label, so both fields are equal.
    out.push_back(Json{{"label", window->label()}, {"windowLabel", window->label()}});
  }
  return out;
}

Result<Json> webview_position(AppCore& core, Window& caller, const CommandCall& call) {
  Window* target = YARVO_TRY(target_window(core, caller, call));
  GtkWidget* view = GTK_WIDGET(target->web_view());
  GtkAllocation allocation;
  // The allocation is the view's place inside its window, not on the screen.
  gtk_widget_get_allocation(view, &allocation);
  const int s = gtk_widget_get_scale_factor(view);
  return position_json(allocation.x * s, allocation.y * s);
}

Result<Json> webview_size(AppCore& core, Window& caller, const CommandCall& call) {
  Window* target = YARVO_TRY(target_window(core, caller, call));
  GtkWidget* view = GTK_WIDGET(target->web_view());
  const int s = gtk_widget_get_scale_factor(view);
  return size_json(gtk_widget_get_allocated_width(view) * s, gtk_widget_get_allocated_height(view) * s);
}

// Does nothing unless the inspector was switched on for this build.
Result<Json> webview_toggle_devtools(AppCore& core, Window& caller, const CommandCall&) {
  if (!core.config().developer_extras) return Json(nullptr);
  // The inspector is that of the calling window; a label in the call is not looked at.
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(caller.web_view());
  // The inspector counts as open when it is docked or when it has a web view of its own, which
  // also covers one shown in a separate window.
  if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return Json(nullptr);
}

}  // namespace

// Registers both plugins' handlers, told apart by the prefix before the bar. Adding a query takes
// a handler above and an entry here.
void add_window_commands(PlatformTable& table) {
  table.insert({
      {"window|get_all_windows", window_get_all},
      {"window|scale_factor", window_scale_factor},
      {"window|inner_position", window_inner_position},
      {"window|outer_position", window_outer_position},
      {"window|inner_size", window_inner_size},
      {"window|outer_size", window_outer_size},
      {"window|is_fullscreen", window_is_fullscreen},
      {"window|is_minimized", window_is_minimized},
      {"window|is_maximized", window_is_maximized},
      {"window|is_focused", window_is_focused},
      {"window|is_decorated", window_is_decorated},
      {"window|is_resizable", window_is_resizable},
      {"window|is_maximizable", window_is_maximizable},
      {"window|is_minimizable", window_is_minimizable},
      {"window|is_closable", window_is_closable},
      {"window|is_visible", window_is_visible},
      {"window|is_enabled", window_is_enabled},
      {"window|title", window_title},
      {"window|current_monitor", window_current_monitor},
      {"window|primary_monitor", window_primary_monitor},
      {"window|monitor_from_point", window_monitor_from_point},
      {"window|available_monitors", window_available_monitors},
      {"window|cursor_position", window_cursor_position},
      {"window|theme", window_theme},
      {"window|is_always_on_top", window_is_always_on_top},
      {"window|activity_name", mobile_only},
      {"window|scene_identifier", mobile_only},
      {"window|internal_toggle_maximize", window_toggle_maximize},
      {"webview|get_all_webviews", webview_get_all},
      {"webview|webview_position", webview_position},
      {"webview|webview_size", webview_size},
      {"webview|internal_toggle_devtools", webview_toggle_devtools},
  });
}

}  // namespace yarvo::shell
