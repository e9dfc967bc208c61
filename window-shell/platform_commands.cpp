// The platform commands a page may call as "plugin:<plugin>|<command>",
// after the access check has admitted them. Queries answer from GTK and
// WebKit; commands that need a facility the shell does not have (menus,
// images, resource handles, mobile scenes) answer a clear error.

#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "window-shell/app_core.h"
#include "window-shell/arguments.h"
#include "window-shell/window.h"

namespace yarvo::shell {
namespace {

namespace fs = std::filesystem;
using Body = Result<Json> (*)(AppCore&, Window&, const CommandCall&);

Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }
Json size_json(int width, int height) { return Json{{"width", width}, {"height", height}}; }

// ---- event

bool valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

Result<std::string> event_name(const CommandCall& call) {
  auto event = arg<std::string>(call, "event");
  if (!event) return event;
  if (!valid_event_name(*event)) {
    return Err{"invalid event name `" + *event +
               "`: only letters, digits and the characters - / : _ are allowed"};
  }
  return event;
}

Result<Json> event_listen(AppCore& core, Window&, const CommandCall& call) {
  auto event = event_name(call);
  if (!event) return Err{event.error()};
  return Json(core.next_listener_id());
}

Result<Json> event_unlisten(AppCore&, Window&, const CommandCall& call) {
  auto event = event_name(call);
  if (!event) return Err{event.error()};
  auto id = arg<std::uint64_t>(call, "eventId");
  if (!id) return Err{id.error()};
  return Json(nullptr);
}

// Events a page emits reach the pages' listeners only; no native code
// listens to them.
Result<Json> event_emit(AppCore& core, Window&, const CommandCall& call) {
  auto event = event_name(call);
  if (!event) return Err{event.error()};
  auto payload = opt_arg<Json>(call, "payload");
  if (!payload) return Err{payload.error()};
  core.emit_all(*event, OrderedJson(payload->value_or(nullptr)));
  return Json(nullptr);
}

Result<Json> event_emit_to(AppCore& core, Window&, const CommandCall& call) {
  auto target = opt_arg<Json>(call, "target");
  if (!target) return Err{target.error()};
  auto event = event_name(call);
  if (!event) return Err{event.error()};
  auto payload = opt_arg<Json>(call, "payload");
  if (!payload) return Err{payload.error()};
  std::string label;
  if (*target && (*target)->is_string()) {
    label = (*target)->get<std::string>();
  } else if (*target && (*target)->is_object() && (*target)->contains("label") &&
             (**target)["label"].is_string()) {
    label = (**target)["label"].get<std::string>();
  } else {
    return Err{std::string("emit_to needs a target label")};
  }
  core.emit_to(label, *event, OrderedJson(payload->value_or(nullptr)));
  return Json(nullptr);
}

// ---- app

Result<Json> app_version(AppCore& core, Window&, const CommandCall&) { return Json(core.config().version); }
Result<Json> app_name(AppCore& core, Window&, const CommandCall&) { return Json(core.config().name); }
Result<Json> app_identifier(AppCore& core, Window&, const CommandCall&) {
  return Json(core.config().identifier);
}
Result<Json> app_shell_version(AppCore&, Window&, const CommandCall&) { return Json(std::string("1.0.0")); }
// How the program was packaged is not known to the running program.
Result<Json> app_bundle_type(AppCore&, Window&, const CommandCall&) { return Json(nullptr); }
// The shell raises no application-level events, so there is nothing to
// register for; accepting keeps pages that ask for them working.
Result<Json> app_listener(AppCore&, Window&, const CommandCall&) { return Json(nullptr); }
Result<Json> app_multiple_windows(AppCore&, Window&, const CommandCall&) { return Json(true); }

// ---- path

Result<Json> path_text(const CommandCall& call, const char* key, Json (*body)(const fs::path&)) {
  auto path = arg<std::string>(call, key);
  if (!path) return Err{path.error()};
  return body(fs::path(*path));
}

std::string env_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value == '/' ? std::string(value) : fallback;
}

Result<fs::path> base_directory(AppCore& core, const std::string& name) {
  const std::string home = env_or("HOME", "/");
  const std::string data = env_or("XDG_DATA_HOME", home + "/.local/share");
  const std::string config = env_or("XDG_CONFIG_HOME", home + "/.config");
  const std::string cache = env_or("XDG_CACHE_HOME", home + "/.cache");
  const std::string& id = core.config().identifier;
  const std::map<std::string, GUserDirectory> user_dirs = {
      {"desktop", G_USER_DIRECTORY_DESKTOP},    {"document", G_USER_DIRECTORY_DOCUMENTS},
      {"download", G_USER_DIRECTORY_DOWNLOAD},  {"audio", G_USER_DIRECTORY_MUSIC},
      {"picture", G_USER_DIRECTORY_PICTURES},   {"public", G_USER_DIRECTORY_PUBLIC_SHARE},
      {"template", G_USER_DIRECTORY_TEMPLATES}, {"video", G_USER_DIRECTORY_VIDEOS}};
  if (auto found = user_dirs.find(name); found != user_dirs.end()) {
    const char* dir = g_get_user_special_dir(found->second);
    if (!dir) return Err{"no " + name + " folder is set for this user"};
    return fs::path(dir);
  }
  if (name == "home") return fs::path(home);
  if (name == "data" || name == "localData") return fs::path(data);
  if (name == "config") return fs::path(config);
  if (name == "cache") return fs::path(cache);
  if (name == "temp") return fs::path(g_get_tmp_dir());
  if (name == "runtime") {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return Err{std::string("no runtime folder is set for this user")};
    return fs::path(runtime);
  }
  if (name == "font") return fs::path(data) / "fonts";
  if (name == "executable") return fs::path(home) / ".local/bin";
  if (name == "appData" || name == "appLocalData") return fs::path(data) / id;
  if (name == "appConfig") return fs::path(config) / id;
  if (name == "appCache") return fs::path(cache) / id;
  if (name == "appLog") return fs::path(data) / id / "logs";
  if (name == "resource") {
    std::error_code error;
    auto self = fs::read_symlink("/proc/self/exe", error);
    if (error) return Err{"the program's own folder is not known: " + error.message()};
    return self.parent_path();
  }
  return Err{"unknown base directory `" + name + "`"};
}

Result<Json> path_resolve_directory(AppCore& core, Window&, const CommandCall& call) {
  auto directory = arg<std::string>(call, "directory");
  if (!directory) return Err{directory.error()};
  auto path = opt_arg<std::string>(call, "path");
  if (!path) return Err{path.error()};
  auto base = base_directory(core, *directory);
  if (!base) return Err{base.error()};
  fs::path out = *base;
  if (*path && !(*path)->empty()) {
    if (fs::path(**path).is_absolute())
      return Err{std::string("the path must be relative to the base directory")};
    out /= **path;
  }
  return Json(out.lexically_normal().string());
}

Result<Json> path_resolve(AppCore&, Window&, const CommandCall& call) {
  auto paths = arg<std::vector<std::string>>(call, "paths");
  if (!paths) return Err{paths.error()};
  std::error_code error;
  fs::path out = fs::current_path(error);
  if (error) return Err{"the current folder is not known: " + error.message()};
  for (const auto& part : *paths) out /= part;  // an absolute part restarts
  return Json(out.lexically_normal().string());
}

Result<Json> path_normalize(AppCore&, Window&, const CommandCall& call) {
  return path_text(call, "path", [](const fs::path& p) {
    if (p.empty()) return Json(".");
    return Json(p.lexically_normal().string());
  });
}

Result<Json> path_join(AppCore&, Window&, const CommandCall& call) {
  auto paths = arg<std::vector<std::string>>(call, "paths");
  if (!paths) return Err{paths.error()};
  fs::path out;
  for (const auto& part : *paths) out /= part;
  return Json(out.empty() ? std::string(".") : out.lexically_normal().string());
}

Result<Json> path_dirname(AppCore&, Window&, const CommandCall& call) {
  auto path = arg<std::string>(call, "path");
  if (!path) return Err{path.error()};
  fs::path p = fs::path(*path).lexically_normal();
  if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();  // "a/b/" names b
  if (!p.has_relative_path()) return Err{"`" + *path + "` has no parent folder"};
  const fs::path parent = p.parent_path();
  return Json(parent.empty() ? std::string(".") : parent.string());
}

Result<Json> path_extname(AppCore&, Window&, const CommandCall& call) {
  auto path = arg<std::string>(call, "path");
  if (!path) return Err{path.error()};
  const auto ext = fs::path(*path).filename().extension().string();
  if (ext.size() <= 1) return Err{"`" + *path + "` has no extension"};
  return Json(ext.substr(1));
}

Result<Json> path_basename(AppCore&, Window&, const CommandCall& call) {
  auto path = arg<std::string>(call, "path");
  if (!path) return Err{path.error()};
  auto ext = opt_arg<std::string>(call, "ext");
  if (!ext) return Err{ext.error()};
  fs::path p = fs::path(*path).lexically_normal();
  if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
  std::string name = p.filename().string();
  if (name.empty() || name == "..") return Err{"`" + *path + "` has no file name"};
  if (*ext && !(*ext)->empty() && name.size() > (*ext)->size() &&
      name.compare(name.size() - (*ext)->size(), (*ext)->size(), **ext) == 0) {
    name.resize(name.size() - (*ext)->size());
  }
  return Json(name);
}

Result<Json> path_is_absolute(AppCore&, Window&, const CommandCall& call) {
  return path_text(call, "path", [](const fs::path& p) { return Json(p.is_absolute()); });
}

// ---- window and webview queries

Result<Window*> target_window(AppCore& core, Window& caller, const CommandCall& call) {
  auto label = opt_arg<std::string>(call, "label");
  if (!label) return Err{label.error()};
  if (!*label) return &caller;
  Window* window = core.find_by_label(**label);
  if (!window) return Err{"window not found: " + **label};
  return window;
}

#define YARVO_WINDOW_QUERY(fn, expr)                                        \
  Result<Json> fn(AppCore& core, Window& caller, const CommandCall& call) { \
    auto target = target_window(core, caller, call);                        \
    if (!target) return Err{target.error()};                                \
    Window& w = **target;                                                   \
    GtkWindow* gw = w.gtk_window();                                         \
    (void)gw;                                                               \
    return Json(expr);                                                      \
  }

int scale(GtkWindow* w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w)); }

Json inner_position(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  int x = 0, y = 0;
  if (gdk) gdk_window_get_origin(gdk, &x, &y);
  return position_json(x * scale(w), y * scale(w));
}
Json outer_position(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  GdkRectangle frame{};
  if (gdk) gdk_window_get_frame_extents(gdk, &frame);
  return position_json(frame.x * scale(w), frame.y * scale(w));
}
Json inner_size(GtkWindow* w) {
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  return size_json(width * scale(w), height * scale(w));
}
Json outer_size(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  if (!gdk) return inner_size(w);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  return size_json(frame.width * scale(w), frame.height * scale(w));
}

Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int s = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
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
  return monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk)
                          : gdk_display_get_primary_monitor(display));
}

Json primary_monitor(GtkWindow* w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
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
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  return position_json(x * scale(w), y * scale(w));
}

Json theme(GtkWindow* w) {
  gboolean dark = FALSE;
  gchar* name = nullptr;
  g_object_get(gtk_widget_get_settings(GTK_WIDGET(w)), "gtk-application-prefer-dark-theme", &dark,
               "gtk-theme-name", &name, nullptr);
  const bool dark_name = name && g_str_has_suffix(name, "-dark");
  g_free(name);
  return Json(dark || dark_name ? "dark" : "light");
}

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
  for (Window* window : core.windows()) out.push_back(window->label());
  return out;
}

Result<Json> window_monitor_from_point(AppCore&, Window& caller, const CommandCall& call) {
  auto x = arg<double>(call, "x");
  if (!x) return Err{x.error()};
  auto y = arg<double>(call, "y");
  if (!y) return Err{y.error()};
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(caller.gtk_window()));
  const int s = gtk_widget_get_scale_factor(GTK_WIDGET(caller.gtk_window()));
  return monitor_json(
      gdk_display_get_monitor_at_point(display, static_cast<int>(*x / s), static_cast<int>(*y / s)));
}

Result<Json> window_toggle_maximize(AppCore& core, Window& caller, const CommandCall& call) {
  auto target = target_window(core, caller, call);
  if (!target) return Err{target.error()};
  Window& w = **target;
  if (!w.is_resizable()) return Json(nullptr);
  w.is_maximized() ? w.unmaximize() : w.maximize();
  return Json(nullptr);
}

Result<Json> mobile_only(AppCore&, Window&, const CommandCall& call) {
  return Err{call.name + " is not available on this platform"};
}

Result<Json> webview_get_all(AppCore& core, Window&, const CommandCall&) {
  Json out = Json::array();
  for (Window* window : core.windows()) {
    out.push_back(Json{{"label", window->label()}, {"windowLabel", window->label()}});
  }
  return out;
}

Result<Json> webview_position(AppCore& core, Window& caller, const CommandCall& call) {
  auto target = target_window(core, caller, call);
  if (!target) return Err{target.error()};
  GtkWidget* view = GTK_WIDGET((*target)->web_view());
  GtkAllocation allocation;
  gtk_widget_get_allocation(view, &allocation);
  const int s = gtk_widget_get_scale_factor(view);
  return position_json(allocation.x * s, allocation.y * s);
}

Result<Json> webview_size(AppCore& core, Window& caller, const CommandCall& call) {
  auto target = target_window(core, caller, call);
  if (!target) return Err{target.error()};
  GtkWidget* view = GTK_WIDGET((*target)->web_view());
  const int s = gtk_widget_get_scale_factor(view);
  return size_json(gtk_widget_get_allocated_width(view) * s, gtk_widget_get_allocated_height(view) * s);
}

// Does nothing unless the inspector was switched on for this build.
Result<Json> webview_toggle_devtools(AppCore& core, Window& caller, const CommandCall&) {
  if (!core.config().developer_extras) return Json(nullptr);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(caller.web_view());
  if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return Json(nullptr);
}

Result<Json> unsupported(const std::string& what) { return Err{what + " are not supported by this shell"}; }
Result<Json> image_command(AppCore&, Window&, const CommandCall&) { return unsupported("images"); }
Result<Json> menu_command(AppCore&, Window&, const CommandCall&) { return unsupported("menus"); }
Result<Json> resources_command(AppCore&, Window&, const CommandCall&) {
  return unsupported("resource handles");
}

const std::map<std::string, Body, std::less<>>& bodies() {
  static const std::map<std::string, Body, std::less<>> table = {
      {"event|listen", event_listen},
      {"event|unlisten", event_unlisten},
      {"event|emit", event_emit},
      {"event|emit_to", event_emit_to},
      {"app|version", app_version},
      {"app|name", app_name},
      {"app|window_shell_version", app_shell_version},
      {"app|identifier", app_identifier},
      {"app|bundle_type", app_bundle_type},
      {"app|register_listener", app_listener},
      {"app|remove_listener", app_listener},
      {"app|supports_multiple_windows", app_multiple_windows},
      {"path|resolve_directory", path_resolve_directory},
      {"path|resolve", path_resolve},
      {"path|normalize", path_normalize},
      {"path|join", path_join},
      {"path|dirname", path_dirname},
      {"path|extname", path_extname},
      {"path|basename", path_basename},
      {"path|is_absolute", path_is_absolute},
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
  };
  return table;
}

}  // namespace

void run_platform_command(AppCore& core, Window& window, CommandCall call) {
  const std::string_view key = std::string_view(call.name).substr(std::string_view("plugin:").size());
  const auto bar = key.find('|');
  const std::string_view plugin = key.substr(0, bar);
  static const std::set<std::string_view> plugins = {"app",  "event",     "image",   "menu",
                                                     "path", "resources", "webview", "window"};
  if (bar == std::string_view::npos || !plugins.count(plugin)) {
    call.reply.reject("plugin " + std::string(plugin) + " not found");
    return;
  }
  if (plugin == "image") return call.reply.answer(image_command(core, window, call));
  if (plugin == "menu") return call.reply.answer(menu_command(core, window, call));
  if (plugin == "resources") return call.reply.answer(resources_command(core, window, call));
  const auto found = bodies().find(key);
  if (found == bodies().end()) {
    call.reply.reject("Command " + call.name + " not found");
    return;
  }
  call.reply.answer(found->second(core, window, call));
}

}  // namespace yarvo::shell
