// A small shell for the image, menu and resource plugins' end-to-end test:
// the project's own access table behind the real bridge, plus probes that
// read the menus back from GTK and press keys.
//
//   plugins_app LABEL=URL...   opens one window per argument, the first shown
//                              large; exits once every window has reported
//
// Prints "REPORT <label> <json>" when a page calls `report`.

#include <gtk/gtk.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "src/config/access.h"
#include "src/config/build_settings.h"
#include "tests/test_app/test_app_support.h"
#include "window-shell/core/arguments.h"
#include "window-shell/engine/application.h"
#include "window-shell/engine/window.h"

using namespace yarvo;
using namespace yarvo::shell;
using namespace yarvo::testing;

namespace {

// The build's own table, and the probes for every window of the test's two
// origins.
AccessTable test_table() {
  auto table = config::build_access_table();
  if (!table) fatal_exit(table.error());
  grant(*table,
        {"report", "bar", "activate", "popup_items", "keys", "clipboard", "put", "take", "open_window",
         "hold_popup_item", "activate_held", "close", "alive", "focus", "bound", "popup_count"},
        {remote_pages("https://" + std::string(config::kServiceHost), {"*"}),
         remote_pages("https://localhost", {"*"})});
  return std::move(*table);
}

std::optional<WindowReports> reports;  // one from every window of the command line
std::map<std::string, Json> kept;      // put/take between the pages
GtkWidget* held = nullptr;             // a popup's item, kept past its popup

GtkWidget* menu_bar_of(Window& window) {
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(window.gtk_window()));
  if (!GTK_IS_CONTAINER(box)) return nullptr;
  GtkWidget* bar = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* child = children; child; child = child->next) {
    if (GTK_IS_MENU_BAR(child->data)) bar = GTK_WIDGET(child->data);
  }
  g_list_free(children);
  return bar;
}

// The label text of a menu item: its own label, or the one beside its icon.
std::string label_of(GtkWidget* item, bool* icon) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  if (GTK_IS_LABEL(child)) return gtk_label_get_text(GTK_LABEL(child));
  std::string text;
  if (GTK_IS_CONTAINER(child)) {
    GList* parts = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* part = parts; part; part = part->next) {
      if (GTK_IS_LABEL(part->data)) text = gtk_label_get_text(GTK_LABEL(part->data));
      if (GTK_IS_IMAGE(part->data) && icon) *icon = true;
    }
    g_list_free(parts);
  }
  return text;
}

// What a user's opening of a submenu does first: GTK shows it, and it
// builds its items then. Left as it was found.
void open_submenu(GtkWidget* submenu) {
  if (gtk_widget_get_visible(submenu)) return;
  gtk_widget_show(submenu);
  gtk_widget_hide(submenu);
}

// The items of a menu shell as the user sees them, each submenu opened
// (`open`) or only as far as it has been built.
Json tree(GtkWidget* shell, bool open = true) {
  Json items = Json::array();
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* child = children; child; child = child->next) {
    GtkWidget* item = GTK_WIDGET(child->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      items.push_back("-");
      continue;
    }
    bool icon = false;
    Json entry{{"label", label_of(item, &icon)}, {"enabled", gtk_widget_get_sensitive(item) == TRUE}};
    if (icon) entry["icon"] = true;
    if (GTK_IS_CHECK_MENU_ITEM(item))
      entry["checked"] = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) == TRUE;
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
      if (open) open_submenu(submenu);
      entry["items"] = tree(submenu, open);
    }
    items.push_back(entry);
  }
  g_list_free(children);
  return items;
}

GtkWidget* find_item(GtkWidget* shell, const Json& path, std::size_t at) {
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* child = children; child && !found; child = child->next) {
    GtkWidget* item = GTK_WIDGET(child->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(item) || label_of(item, nullptr) != path[at].get<std::string>()) continue;
    if (at + 1 == path.size()) {
      found = item;
    } else if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
      open_submenu(submenu);
      found = find_item(submenu, path, at + 1);
    }
  }
  g_list_free(children);
  return found;
}

// The context menus on show: on the web view of `window`, or of any window.
std::vector<GtkWidget*> shown_popups(Window* window = nullptr) {
  std::vector<GtkWidget*> menus;
  GList* windows = gtk_window_list_toplevels();
  for (GList* each = windows; each; each = each->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(each->data));
    // Submenus hang on their items; a context menu on the web view.
    GtkWidget* attached = GTK_IS_MENU(child) ? gtk_menu_get_attach_widget(GTK_MENU(child)) : nullptr;
    if (!attached || GTK_IS_MENU_ITEM(attached) || !gtk_widget_get_mapped(child)) continue;
    if (!window || attached == GTK_WIDGET(window->web_view())) menus.push_back(child);
  }
  g_list_free(windows);
  return menus;
}

GtkWidget* shown_popup(Window* window = nullptr) {
  const auto menus = shown_popups(window);
  return menus.empty() ? nullptr : menus.front();
}

bool route(CommandCall call) {
  const std::string& name = call.name;
  Window* window = call.app.find_window(call.window_label);
  if (name == "report") {
    reports->report(call, stdout);
  } else if (name == "bar") {
    // The calling window's bar, or the one of the window `label`.
    // Submenus are opened unless `open` is false.
    auto label = opt_arg<std::string>(call, "label");
    if (label && *label) window = call.app.find_window(**label);
    auto open = opt_arg<bool>(call, "open");
    GtkWidget* bar = window ? menu_bar_of(*window) : nullptr;
    call.reply.resolve(bar ? tree(bar, !open || open->value_or(true)) : Json(nullptr));
  } else if (name == "activate") {
    // What a click on the item ends in: GTK's activation of it.
    auto path = arg<Json>(call, "path");
    GtkWidget* bar = window ? menu_bar_of(*window) : nullptr;
    GtkWidget* item = bar && path && path->is_array() && !path->empty() ? find_item(bar, *path, 0) : nullptr;
    if (item) gtk_menu_item_activate(GTK_MENU_ITEM(item));
    call.reply.resolve(item != nullptr);
  } else if (name == "open_window") {
    auto label = arg<std::string>(call, "label");
    auto url = arg<std::string>(call, "url");
    if (!label || !url) return call.reply.reject(label ? url.error() : label.error()), true;
    WindowOptions options;
    options.label = *label;
    options.title = *label;
    options.inner_size = {320, 240};
    options.focused = false;
    options.content = WindowContent::remote(*url);
    auto built = call.app.build_window(std::move(options));
    call.reply.answer(built ? Result<Json>(Json(true)) : Result<Json>(Err{built.error()}));
  } else if (name == "popup_items") {
    // Any window's popup, or only the caller's (`mine`).
    auto mine = opt_arg<bool>(call, "mine");
    GtkWidget* menu = shown_popup(mine && mine->value_or(false) ? window : nullptr);
    call.reply.resolve(menu ? tree(menu) : Json(nullptr));
  } else if (name == "popup_count") {
    call.reply.resolve(window ? shown_popups(window).size() : 0);
  } else if (name == "hold_popup_item") {
    // Keeps the item of the caller's popup with the label, to activate
    // after its popup should have gone.
    auto text = arg<std::string>(call, "label");
    GtkWidget* menu = window ? shown_popup(window) : nullptr;
    GtkWidget* item = menu && text ? find_item(menu, Json::array({*text}), 0) : nullptr;
    if (held) g_object_unref(held);
    held = item ? GTK_WIDGET(g_object_ref(item)) : nullptr;
    call.reply.resolve(item != nullptr);
  } else if (name == "activate_held") {
    if (held) {
      gtk_menu_item_activate(GTK_MENU_ITEM(held));
      g_object_unref(held);
    }
    call.reply.resolve(std::exchange(held, nullptr) != nullptr);
  } else if (name == "close") {
    // The caller's window, or the one labelled. With `veto`, the window
    // refuses to go and stays as a close leaves it until it does.
    auto label = opt_arg<std::string>(call, "label");
    if (label && *label) window = call.app.find_window(**label);
    auto veto = opt_arg<bool>(call, "veto");
    if (window && veto && veto->value_or(false)) {
      g_signal_connect(window->gtk_window(), "delete-event",
                       G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) { return gboolean(TRUE); }), nullptr);
    }
    if (window) window->close();
    call.reply.resolve(window != nullptr);
  } else if (name == "alive") {
    auto label = arg<std::string>(call, "label");
    call.reply.resolve(label && call.app.find_window(*label) != nullptr);
  } else if (name == "focus") {
    if (window) window->focus();
    call.reply.resolve(window != nullptr);
  } else if (name == "bound") {
    // Whether the caller's window binds the accelerator (GTK's form).
    auto accelerator = arg<std::string>(call, "accelerator");
    guint key = 0;
    GdkModifierType modifiers = GdkModifierType(0);
    if (accelerator) gtk_accelerator_parse(accelerator->c_str(), &key, &modifiers);
    guint found = 0;
    if (window && key) gtk_accel_group_query(window->accel_group(), key, modifiers, &found);
    call.reply.resolve(found > 0);
  } else if (name == "keys") {
    auto keys = arg<std::vector<std::string>>(call, "keys");
    if (!keys) return call.reply.reject(keys.error()), true;
    std::vector<const char*> argv = {"xdotool", "key", "--delay", "40"};
    for (const auto& key : *keys) argv.push_back(key.c_str());
    argv.push_back(nullptr);
    gint status = 0;
    g_autoptr(GError) error = nullptr;
    const bool ran = g_spawn_sync(nullptr, const_cast<char**>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH,
                                  nullptr, nullptr, nullptr, nullptr, &status, &error);
    call.reply.resolve(ran && g_spawn_check_wait_status(status, nullptr));
  } else if (name == "clipboard") {
    auto reply = new Reply(std::move(call.reply));
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](GtkClipboard*, const gchar* text, gpointer data) {
          std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
          reply->resolve(text ? Json(text) : Json(nullptr));
        },
        reply);
  } else if (name == "put") {
    auto key = arg<std::string>(call, "key");
    auto value = arg<Json>(call, "value");
    if (key && value) kept[*key] = *value;
    call.reply.resolve(nullptr);
  } else if (name == "take") {
    auto key = arg<std::string>(call, "key");
    auto found = key ? kept.find(*key) : kept.end();
    call.reply.resolve(found == kept.end() ? Json(nullptr) : found->second);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line(argc, argv, {}, "LABEL=URL...");
  std::vector<std::pair<std::string, std::string>> windows;
  std::set<std::string> reporting;
  for (const auto& given : line.words()) {
    const auto equals = given.find('=');
    if (equals == std::string::npos) line.usage_exit();
    windows.emplace_back(given.substr(0, equals), given.substr(equals + 1));
    reporting.insert(windows.back().first);
  }
  if (windows.empty()) line.usage_exit();
  reports.emplace(std::move(reporting));

  run_test_app(test_app_config({
      .name = "plugins-test",
      .access = test_table(),
      .invoke = route,
      .setup = [windows](const AppHandle& app) -> Result<Unit> {
        bool first = true;
        for (const auto& [label, url] : windows) {
          auto options =
              plain_window(label, label, WindowContent::remote(url), first ? Size{800, 600} : Size{320, 240});
          options.focused = first;
          YARVO_TRY(open_window(app, std::move(options)));
          first = false;
        }
        return Unit{};
      },
  }));
}
