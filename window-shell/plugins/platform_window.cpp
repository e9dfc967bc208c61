// The window and webview plugins: queries of the windows, their monitors
// and their web views, answered from GTK and WebKit.

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "window-shell/plugins/platform_commands.h"

namespace yarvo::shell {
namespace {

Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }
Json size_json(int width, int height) { return Json{{"width", width}, {"height", height}}; }

// The window of the label, or the caller's without one.
Result<Window*> target_window(PlatformCall& call, const std::optional<std::string>& label) {
  // A missing label means the caller's own window, but a label that matches no window is an error
  // and does not fall back to it.
  if (!label) return &call.window;
  Window* window = call.core.find_by_label(*label);
  if (!window) return Err{"window not found: " + *label};
  return window;
}

// A query of the window named by `label`, the caller's without one: the body
// of plugin:window|<command>, whose arguments are Window<Command>Args.
#define YARVO_WINDOW_QUERY(command, Command, expr)                                             \
  PlatformAnswer platform::window_##command(PlatformCall& call, Window##Command##Args& args) { \
    Window& w = *YARVO_TRY(target_window(call, args.label));                                   \
    GtkWindow* gw = w.gtk_window();                                                            \
    (void)gw;                                                                                  \
    return Json(expr);                                                                         \
  }

// GTK measures in application pixels, while the answers here are in device pixels, so positions
// and sizes are multiplied by this whole number: at scale 2, a point (100, 50) is answered as
// (200, 100).
int scale(GtkWindow* w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w)); }

Json inner_position(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  int x = 0, y = 0;
  // A widget has no GdkWindow until it is realized; the position then stays (0, 0).
  if (gdk) gdk_window_get_origin(gdk, &x, &y);
  return position_json(x * scale(w), y * scale(w));
}
Json outer_position(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  GdkRectangle frame{};
  // The frame extents include the title bar and borders the window manager adds, which is what
  // sets this apart from the inner position. The zeroed rectangle is the answer for an unrealized
  // window.
  if (gdk) gdk_window_get_frame_extents(gdk, &frame);
  return position_json(frame.x * scale(w), frame.y * scale(w));
}
Json inner_size(GtkWindow* w) {
  int width = 0, height = 0;
  // GTK keeps this size itself, so no GdkWindow is needed: 800 by 600 at scale 2 gives 1600 by
  // 1200.
  gtk_window_get_size(w, &width, &height);
  return size_json(width * scale(w), height * scale(w));
}
Json outer_size(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  // Without a GdkWindow there is no frame to measure, so the inner size stands in for a size of
  // zero.
  if (!gdk) return inner_size(w);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  return size_json(frame.width * scale(w), frame.height * scale(w));
}

// Describes one monitor for the page, or gives JSON null for a null monitor, so callers can pass
// on what GDK returned without checking it.
Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  // The monitor's own factor is used here, not that of the window asking, since the two can
  // differ. A monitor of 1920 by 1080 application pixels at scale 2 is reported as 3840 by 2160.
  const int s = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  // GDK may know no model name, and a JSON string cannot be made from a null pointer, so the name
  // is then null.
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
  // A window not yet realized is on no monitor, so the primary one is answered, or null if the
  // display has none.
  return monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk)
                          : gdk_display_get_primary_monitor(display));
}

Json primary_monitor(GtkWindow* w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // A display may have no monitor marked as primary; its first one is taken then. With no monitors
  // at all GDK returns null, which becomes JSON null.
  return monitor_json(monitor ? monitor : gdk_display_get_monitor(display, 0));
}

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
  // A display can lack a seat, and a seat can lack a pointer; in both cases the position stays (0,
  // 0).
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  // The position is relative to the root of the screen, not to the window; the window serves to
  // find the display and the scale. The null argument skips the screen, which is not needed.
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  return position_json(x * scale(w), y * scale(w));
}

Json theme(GtkWindow* w) {
  gboolean dark = FALSE;
  // g_object_get hands back a copy of the string, which g_autofree releases on return.
  g_autofree gchar* name = nullptr;
  // The list of properties is variadic and must end in a null pointer. `dark` has to be a
  // gboolean, as GLib writes a value of that size through the pointer.
  g_object_get(gtk_widget_get_settings(GTK_WIDGET(w)), "gtk-application-prefer-dark-theme", &dark,
               "gtk-theme-name", &name, nullptr);
  // A dark theme can be chosen by its name alone, with the preference left off: "Adwaita-dark" is
  // answered as dark either way.
  const bool dark_name = name && g_str_has_suffix(name, "-dark");
  return Json(dark || dark_name ? "dark" : "light");
}

// The web view's place in its window and its size, in device pixels.
Json webview_position_json(Window& target) {
  GtkWidget* view = GTK_WIDGET(target.web_view());
  GtkAllocation allocation;
  gtk_widget_get_allocation(view, &allocation);
  // The factor comes from the view, whose allocation is in application pixels: a view placed 40
  // below the top at scale 2 answers y as 80.
  const int s = gtk_widget_get_scale_factor(view);
  return position_json(allocation.x * s, allocation.y * s);
}

Json webview_size_json(Window& target) {
  GtkWidget* view = GTK_WIDGET(target.web_view());
  const int s = gtk_widget_get_scale_factor(view);
  return size_json(gtk_widget_get_allocated_width(view) * s, gtk_widget_get_allocated_height(view) * s);
}

PlatformAnswer not_on_this_platform(const PlatformCall& call) {
  // The name in the error is the full one, such as "plugin:window|activity_name".
  return Err{call.name + " is not available on this platform"};
}

}  // namespace

// Each row defines one command's body. The expression sees the target as `w`, the shell's window,
// and `gw`, its GtkWindow, and is not evaluated when the label matches no window, since the macro
// returns that error first. Some answers are derived: a window counts as maximizable when it is
// resizable, and as minimizable in every case. GTK returns a null title when none is set, which is
// answered as an empty string.
YARVO_WINDOW_QUERY(scale_factor, ScaleFactor, scale(gw))
YARVO_WINDOW_QUERY(inner_position, InnerPosition, inner_position(gw))
YARVO_WINDOW_QUERY(outer_position, OuterPosition, outer_position(gw))
YARVO_WINDOW_QUERY(inner_size, InnerSize, inner_size(gw))
YARVO_WINDOW_QUERY(outer_size, OuterSize, outer_size(gw))
YARVO_WINDOW_QUERY(is_fullscreen, IsFullscreen, w.is_fullscreen())
YARVO_WINDOW_QUERY(is_minimized, IsMinimized, w.is_minimized())
YARVO_WINDOW_QUERY(is_maximized, IsMaximized, w.is_maximized())
YARVO_WINDOW_QUERY(is_focused, IsFocused, w.is_focused())
YARVO_WINDOW_QUERY(is_decorated, IsDecorated, w.is_decorated())
YARVO_WINDOW_QUERY(is_resizable, IsResizable, w.is_resizable())
YARVO_WINDOW_QUERY(is_maximizable, IsMaximizable, w.is_resizable())
YARVO_WINDOW_QUERY(is_minimizable, IsMinimizable, true)
YARVO_WINDOW_QUERY(is_closable, IsClosable, gtk_window_get_deletable(gw) != FALSE)
YARVO_WINDOW_QUERY(is_visible, IsVisible, w.is_visible())
YARVO_WINDOW_QUERY(is_enabled, IsEnabled, gtk_widget_get_sensitive(GTK_WIDGET(gw)) != FALSE)
YARVO_WINDOW_QUERY(title, Title, std::string(gtk_window_get_title(gw) ? gtk_window_get_title(gw) : ""))
YARVO_WINDOW_QUERY(current_monitor, CurrentMonitor, current_monitor(gw))
YARVO_WINDOW_QUERY(primary_monitor, PrimaryMonitor, primary_monitor(gw))
YARVO_WINDOW_QUERY(available_monitors, AvailableMonitors, available_monitors(gw))
YARVO_WINDOW_QUERY(cursor_position, CursorPosition, cursor_position(gw))
YARVO_WINDOW_QUERY(theme, Theme, theme(gw))
YARVO_WINDOW_QUERY(is_always_on_top, IsAlwaysOnTop, w.is_keep_above())

PlatformAnswer platform::window_get_all_windows(PlatformCall& call, NoArgs&) {
  Json out = Json::array();
  for (Window* window : call.core.windows()) out.push_back(window->label());
  return out;
}

PlatformAnswer platform::window_monitor_from_point(PlatformCall& call, WindowMonitorFromPointArgs& args) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(call.window.gtk_window()));
  // The point arrives in device pixels and GDK expects application pixels, so it is divided by the
  // calling window's scale, the reverse of the other queries. The cast drops the fraction: 3841 at
  // scale 2 becomes 1920.
  const int s = gtk_widget_get_scale_factor(GTK_WIDGET(call.window.gtk_window()));
  return monitor_json(
      gdk_display_get_monitor_at_point(display, static_cast<int>(args.x / s), static_cast<int>(args.y / s)));
}

PlatformAnswer platform::window_internal_toggle_maximize(PlatformCall& call,
                                                         WindowInternalToggleMaximizeArgs& args) {
  Window& w = *YARVO_TRY(target_window(call, args.label));
  // For a window that cannot be resized the call succeeds and changes nothing, in line with the
  // answer of is_maximizable.
  if (!w.is_resizable()) return Json(nullptr);
  w.is_maximized() ? w.unmaximize() : w.maximize();
  return Json(nullptr);
}

PlatformAnswer platform::window_activity_name(PlatformCall& call, NoArgs&) {
  return not_on_this_platform(call);
}
PlatformAnswer platform::window_scene_identifier(PlatformCall& call, NoArgs&) {
  return not_on_this_platform(call);
}

PlatformAnswer platform::webview_get_all_webviews(PlatformCall& call, NoArgs&) {
  Json out = Json::array();
  for (Window* window : call.core.windows()) {
    // A web view goes by the label of its window, so both fields hold the same value and the list
    // has one entry per window.
    out.push_back(Json{{"label", window->label()}, {"windowLabel", window->label()}});
  }
  return out;
}

PlatformAnswer platform::webview_webview_position(PlatformCall& call, WebviewWebviewPositionArgs& args) {
  return webview_position_json(*YARVO_TRY(target_window(call, args.label)));
}

PlatformAnswer platform::webview_webview_size(PlatformCall& call, WebviewWebviewSizeArgs& args) {
  return webview_size_json(*YARVO_TRY(target_window(call, args.label)));
}

// Does nothing unless the inspector was switched on for this build.
PlatformAnswer platform::webview_internal_toggle_devtools(PlatformCall& call, NoArgs&) {
  if (!call.core.config().developer_extras) return Json(nullptr);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(call.window.web_view());
  // An inspector docked in the page's window counts as attached; one in a window of its own does
  // not, but has a web view. Both tests are needed for the toggle to close it in either place.
  if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return Json(nullptr);
}

}  // namespace yarvo::shell
