// The menu plugin: menus that a page builds out of items, shown as a real
// menu bar above a window's web view or as a context menu. The widgets are
// built from the menus and follow their changes; activating an item sends
// the page of the window that made it the event "yarvo://menu" with the
// item's id. Built-in items act natively instead.

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "window-shell/arguments.h"
#include "window-shell/platform_resources.h"

namespace yarvo::shell {
namespace {

constexpr char kMenuEvent[] = "yarvo://menu";

struct BuiltinInfo {
  const char* name;
  Builtin kind;
  const char* text;
  const char* editing;      // the web view's editing command, for the editing items
  const char* accelerator;  // shown only: the web view handles these keys itself
};

constexpr std::array<BuiltinInfo, 11> kBuiltins = {{
    {"cut", Builtin::Cut, "Cut", WEBKIT_EDITING_COMMAND_CUT, "<Control>x"},
    {"copy", Builtin::Copy, "Copy", WEBKIT_EDITING_COMMAND_COPY, "<Control>c"},
    {"paste", Builtin::Paste, "Paste", WEBKIT_EDITING_COMMAND_PASTE, "<Control>v"},
    {"select_all", Builtin::SelectAll, "Select All", WEBKIT_EDITING_COMMAND_SELECT_ALL, "<Control>a"},
    {"undo", Builtin::Undo, "Undo", WEBKIT_EDITING_COMMAND_UNDO, "<Control>z"},
    {"redo", Builtin::Redo, "Redo", WEBKIT_EDITING_COMMAND_REDO, "<Control><Shift>z"},
    {"minimize", Builtin::Minimize, "Minimize", nullptr, nullptr},
    {"maximize", Builtin::Maximize, "Maximize", nullptr, nullptr},
    {"close_window", Builtin::CloseWindow, "Close Window", nullptr, nullptr},
    {"quit", Builtin::Quit, "Quit", nullptr, nullptr},
    {"about", Builtin::About, "About", nullptr, nullptr},
}};

const BuiltinInfo& builtin_info(Builtin kind) {
  for (const auto& info : kBuiltins) {
    if (info.kind == kind) return info;
  }
  return kBuiltins[0];
}

// What a window shows: its own menu, else the app menu, in one bar.
struct WindowMenus {
  std::shared_ptr<MenuNode> own;
  GtkAccelGroup* accel = nullptr;  // the window holds it
};

std::map<std::uint64_t, WindowMenus>& window_menus() {
  static std::map<std::uint64_t, WindowMenus> all;
  return all;
}

struct AppMenu {
  std::shared_ptr<MenuNode> menu;
  std::uint64_t owner = 0;
};

AppMenu& app_menu() {
  static AppMenu menu;
  return menu;
}

void forget_menus_of(AppCore& core, std::uint64_t window_id);

WindowMenus& menus_of(AppCore& core, Window& window) {
  auto [found, fresh] = window_menus().try_emplace(window.id());
  if (fresh) {
    window.add_event_listener([&core, id = window.id()](const WindowEvent& event) {
      if (event.kind != WindowEvent::Kind::Destroyed) return;
      forget_menus_of(core, id);
      window_menus().erase(id);
    });
  }
  return found->second;
}

// ---- Widgets ------------------------------------------------------------

// Kept on each menu or menu bar widget: what it shows and where.
struct ShellBinding {
  AppCore* core;
  std::weak_ptr<MenuNode> node;
  std::uint64_t shown_in;
  GtkAccelGroup* accel;  // a menu bar's window's; none for context menus
};

// Kept on each item widget.
struct ItemBinding {
  AppCore* core;
  std::weak_ptr<MenuItem> item;
  std::uint64_t shown_in;
  GtkWidget* label;
};

constexpr char kShellKey[] = "yarvo-menu";
constexpr char kItemKey[] = "yarvo-menu-item";

void forget_widget(std::vector<GtkWidget*>& widgets, GtkWidget* widget) {
  widgets.erase(std::remove(widgets.begin(), widgets.end(), widget), widgets.end());
}

void shell_destroyed(GtkWidget* shell, gpointer data) {
  if (auto node = static_cast<ShellBinding*>(data)->node.lock()) forget_widget(node->shells, shell);
}

void item_destroyed(GtkWidget* widget, gpointer data) {
  if (auto item = static_cast<ItemBinding*>(data)->item.lock()) forget_widget(item->widgets, widget);
}

void item_activated(GtkMenuItem* widget, gpointer data);

// Sets a check item's widget without it counting as an activation.
void set_active_quietly(GtkWidget* widget, bool on) {
  auto* binding = static_cast<ItemBinding*>(g_object_get_data(G_OBJECT(widget), kItemKey));
  g_signal_handlers_block_by_func(widget, reinterpret_cast<gpointer>(item_activated), binding);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), on);
  g_signal_handlers_unblock_by_func(widget, reinterpret_cast<gpointer>(item_activated), binding);
}

void show_about(AppCore& core, Window& window) {
  gtk_show_about_dialog(window.gtk_window(), "program-name", core.config().name.c_str(), "version",
                        core.config().version.c_str(), nullptr);
}

void run_builtin(AppCore& core, Builtin kind, std::uint64_t shown_in) {
  Window* window = core.find_by_id(shown_in);
  if (!window) return;
  if (const char* command = builtin_info(kind).editing) {
    return webkit_web_view_execute_editing_command(window->web_view(), command);
  }
  switch (kind) {
    case Builtin::Minimize:
      return window->minimize();
    case Builtin::Maximize:
      return window->is_maximized() ? window->unmaximize() : window->maximize();
    case Builtin::CloseWindow:
      return window->close();
    case Builtin::Quit:
      return core.quit(0);
    case Builtin::About:
      return show_about(core, *window);
    default:
      return;
  }
}

// GTK has flipped a check item before this runs.
void item_activated(GtkMenuItem* widget, gpointer data) {
  auto* binding = static_cast<ItemBinding*>(data);
  auto item = binding->item.lock();
  if (!item) return;
  if (item->kind == ItemKind::Check) {
    item->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
    for (GtkWidget* other : std::vector<GtkWidget*>(item->widgets)) {
      if (other != GTK_WIDGET(widget)) set_active_quietly(other, item->checked);
    }
  }
  if (item->kind == ItemKind::Builtin) return run_builtin(*binding->core, item->builtin, binding->shown_in);
  // Only the page of the window that made the item hears of it.
  if (Window* owner = binding->core->find_by_id(item->owner)) {
    binding->core->emit_to(owner->label(), kMenuEvent, OrderedJson(item->id));
  }
}

GtkWidget* build_shell(AppCore& core, const std::shared_ptr<MenuNode>& node, std::uint64_t shown_in,
                       GtkAccelGroup* accel, bool bar);

GdkPixbuf* menu_icon(GdkPixbuf* icon) {
  int size = 16, height = 16;
  gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, &height);
  const int width = gdk_pixbuf_get_width(icon), tall = gdk_pixbuf_get_height(icon);
  if (width <= size && tall <= size) return GDK_PIXBUF(g_object_ref(icon));
  const double scale = std::min(double(size) / width, double(size) / tall);
  return gdk_pixbuf_scale_simple(icon, std::max(1, int(width * scale)), std::max(1, int(tall * scale)),
                                 GDK_INTERP_BILINEAR);
}

GtkWidget* build_item(AppCore& core, const std::shared_ptr<MenuItem>& item, std::uint64_t shown_in,
                      GtkAccelGroup* accel) {
  GtkWidget* widget = nullptr;
  GtkWidget* label = nullptr;
  if (item->kind == ItemKind::Separator) {
    widget = gtk_separator_menu_item_new();
  } else {
    widget = item->kind == ItemKind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
    label = gtk_accel_label_new(item->text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
    if (item->icon && item->kind == ItemKind::Normal) {
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      g_autoptr(GdkPixbuf) icon = menu_icon(item->icon.get());
      gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(icon), FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
      gtk_container_add(GTK_CONTAINER(widget), box);
    } else {
      gtk_container_add(GTK_CONTAINER(widget), label);
    }
    if (item->kind == ItemKind::Check)
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item->checked);
    gtk_widget_set_sensitive(widget, item->enabled);
  }
  if (item->kind == ItemKind::Submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget),
                              build_shell(core, item->submenu, shown_in, accel, false));
  }
  if (item->accelerator && label) {
    const Accelerator& a = *item->accelerator;
    if (accel && !(item->kind == ItemKind::Builtin && builtin_info(item->builtin).editing)) {
      gtk_widget_add_accelerator(widget, "activate", accel, a.key, a.modifiers, GTK_ACCEL_VISIBLE);
    } else {
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), a.key, a.modifiers);
    }
  }
  auto* binding = new ItemBinding{&core, item, shown_in, label};
  g_object_set_data_full(G_OBJECT(widget), kItemKey, binding,
                         [](gpointer data) { delete static_cast<ItemBinding*>(data); });
  g_signal_connect(widget, "destroy", G_CALLBACK(item_destroyed), binding);
  if (item->kind != ItemKind::Separator && item->kind != ItemKind::Submenu) {
    g_signal_connect(widget, "activate", G_CALLBACK(item_activated), binding);
  }
  item->widgets.push_back(widget);
  gtk_widget_show_all(widget);
  return widget;
}

void fill(GtkWidget* shell, const ShellBinding& binding, const MenuNode& node) {
  for (const auto& item : node.items) {
    gtk_menu_shell_append(GTK_MENU_SHELL(shell),
                          build_item(*binding.core, item, binding.shown_in, binding.accel));
  }
}

GtkWidget* build_shell(AppCore& core, const std::shared_ptr<MenuNode>& node, std::uint64_t shown_in,
                       GtkAccelGroup* accel, bool bar) {
  GtkWidget* shell = bar ? gtk_menu_bar_new() : gtk_menu_new();
  auto* binding = new ShellBinding{&core, node, shown_in, accel};
  g_object_set_data_full(G_OBJECT(shell), kShellKey, binding,
                         [](gpointer data) { delete static_cast<ShellBinding*>(data); });
  g_signal_connect(shell, "destroy", G_CALLBACK(shell_destroyed), binding);
  node->shells.push_back(shell);
  fill(shell, *binding, *node);
  return shell;
}

// Builds a shell's items anew after its menu changed.
void refill(GtkWidget* shell) {
  auto* binding = static_cast<ShellBinding*>(g_object_get_data(G_OBJECT(shell), kShellKey));
  auto node = binding ? binding->node.lock() : nullptr;
  if (!node) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* child = children; child; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
  g_list_free(children);
  fill(shell, *binding, *node);
}

void refresh_menu(const MenuNode& node) {
  for (GtkWidget* shell : std::vector<GtkWidget*>(node.shells)) refill(shell);
}

// The menus that show an item, built anew (for changes a widget cannot take
// in place).
void refresh_item(const MenuItem& item) {
  std::vector<GtkWidget*> shells;
  for (GtkWidget* widget : item.widgets) {
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (parent && std::find(shells.begin(), shells.end(), parent) == shells.end()) shells.push_back(parent);
  }
  for (GtkWidget* shell : shells) refill(shell);
}

void show_bar(AppCore& core, Window& window) {
  WindowMenus& menus = menus_of(core, window);
  const std::shared_ptr<MenuNode> node = menus.own ? menus.own : app_menu().menu;
  if (!node) return window.set_menu_bar(nullptr);
  if (!menus.accel) {
    menus.accel = gtk_accel_group_new();
    gtk_window_add_accel_group(window.gtk_window(), menus.accel);
    g_object_unref(menus.accel);
  }
  window.set_menu_bar(build_shell(core, node, window.id(), menus.accel, true));
}

// ---- Arguments ------------------------------------------------------------

std::string rid_text(ResourceId id) { return std::to_string(id); }

// A handle inside a value: a whole number in range.
std::optional<ResourceId> handle_value(const Json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > std::numeric_limits<ResourceId>::max()) return std::nullopt;
    return ResourceId(n);
  }
  const auto n = value.get<std::int64_t>();
  if (n < 0 || std::uint64_t(n) > std::numeric_limits<ResourceId>::max()) return std::nullopt;
  return ResourceId(n);
}

// A handle argument as the page wrote it, for an error about it.
std::string named(const CommandCall& call, const char* key) {
  return call.args.is_bytes() ? std::string("?") : call.args.json().value(key, Json()).dump();
}

Result<std::shared_ptr<MenuItem>> item_arg(Window& window, const CommandCall& call,
                                           std::string_view key = "rid") {
  const ResourceId id = YARVO_TRY(arg<std::uint32_t>(call, key));
  Resource found = YARVO_TRY(find_resource(window, id));
  if (auto* item = std::get_if<std::shared_ptr<MenuItem>>(&found)) return *item;
  return Err{"resource " + rid_text(id) + " is not a menu item"};
}

// A menu, or a submenu item's menu.
Result<std::shared_ptr<MenuNode>> menu_arg(Window& window, const CommandCall& call) {
  const ResourceId id = YARVO_TRY(arg<std::uint32_t>(call, "rid"));
  Resource found = YARVO_TRY(find_resource(window, id));
  if (auto* menu = std::get_if<std::shared_ptr<MenuNode>>(&found)) return *menu;
  if (auto* item = std::get_if<std::shared_ptr<MenuItem>>(&found); item && (*item)->submenu) {
    return (*item)->submenu;
  }
  return Err{"resource " + rid_text(id) + " is not a menu"};
}

std::string lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "Ctrl+Shift+S" (or GTK's own "<Control><Shift>s"), read by GTK's parser.
Result<Accelerator> parse_accelerator(const std::string& text) {
  std::string gtk;
  if (!text.empty() && text.front() == '<') {
    gtk = text;
  } else {
    static const std::map<std::string, std::string> modifiers = {
        {"ctrl", "<Control>"},      {"control", "<Control>"},
        {"cmdorctrl", "<Control>"}, {"commandorcontrol", "<Control>"},
        {"shift", "<Shift>"},       {"alt", "<Alt>"},
        {"option", "<Alt>"},        {"super", "<Super>"},
        {"meta", "<Meta>"}};
    static const std::map<std::string, std::string> keys = {
        {"enter", "Return"},       {"return", "Return"}, {"esc", "Escape"},
        {"escape", "Escape"},      {"plus", "plus"},     {"minus", "minus"},
        {"space", "space"},        {"tab", "Tab"},       {"backspace", "BackSpace"},
        {"delete", "Delete"},      {"del", "Delete"},    {"insert", "Insert"},
        {"home", "Home"},          {"end", "End"},       {"pageup", "Page_Up"},
        {"pagedown", "Page_Down"}, {"up", "Up"},         {"down", "Down"},
        {"left", "Left"},          {"right", "Right"},   {"comma", "comma"},
        {"period", "period"}};
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t plus; (plus = text.find('+', start)) != std::string::npos; start = plus + 1) {
      parts.push_back(text.substr(start, plus - start));
    }
    parts.push_back(text.substr(start));
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      auto modifier = modifiers.find(lower(parts[i]));
      if (modifier == modifiers.end()) return Err{"invalid accelerator `" + text + "`"};
      gtk += modifier->second;
    }
    auto key = keys.find(lower(parts.back()));
    gtk += key != keys.end() ? key->second : parts.back();
  }
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
  gtk_accelerator_parse(gtk.c_str(), &key, &mods);
  if (key == 0) return Err{"invalid accelerator `" + text + "`"};
  return Accelerator{key, mods};
}

std::string kind_name(const MenuItem& item) {
  switch (item.kind) {
    case ItemKind::Check:
      return "check";
    case ItemKind::Submenu:
      return "submenu";
    case ItemKind::Separator:
      return "separator";
    case ItemKind::Builtin:
      return "builtin";
    case ItemKind::Normal:
      break;
  }
  return item.icon ? "icon" : "normal";
}

// The handle under which the caller's page can reach a resource of its
// window: the one already open, else a new one.
Result<ResourceId> handle_for(AppCore&, Window& window, const Resource& resource) {
  return handles_of(window).handle_for(resource, identity_of(resource));
}

Result<std::string> text_field(const Json& spec, const char* key) {
  if (!spec.contains(key) || spec[key].is_null()) return std::string();
  if (!spec[key].is_string()) return Err{std::string("invalid menu item: `") + key + "` must be a string"};
  return spec[key].get<std::string>();
}

Result<std::vector<std::shared_ptr<MenuItem>>> make_items(AppCore& core, Window& window, const Json& specs);

// A new item from its description (each item made gets a handle), or an
// item of this window by its handle.
Result<std::shared_ptr<MenuItem>> make_item(AppCore& core, Window& window, const Json& spec) {
  if (spec.is_number()) {
    const auto id = handle_value(spec);
    if (!id) return Err{"invalid menu item: " + spec.dump() + ", expected a map or an item handle"};
    Resource found = YARVO_TRY(find_resource(window, *id));
    if (auto* item = std::get_if<std::shared_ptr<MenuItem>>(&found)) return *item;
    return Err{"resource " + rid_text(*id) + " is not a menu item"};
  }
  if (!spec.is_object())
    return Err{"invalid menu item: " + spec.dump() + ", expected a map or an item handle"};
  auto item = std::make_shared<MenuItem>();
  item->owner = window.id();
  item->text = YARVO_TRY(text_field(spec, "text"));
  item->id = YARVO_TRY(text_field(spec, "id"));
  if (spec.contains("enabled") && !spec["enabled"].is_null()) {
    if (!spec["enabled"].is_boolean())
      return Err{std::string("invalid menu item: `enabled` must be true or false")};
    item->enabled = spec["enabled"].get<bool>();
  }
  if (spec.value("separator", false) == true) {
    item->kind = ItemKind::Separator;
  } else if (spec.contains("builtin")) {
    const std::string name = YARVO_TRY(text_field(spec, "builtin"));
    auto info = std::find_if(kBuiltins.begin(), kBuiltins.end(),
                             [&](const BuiltinInfo& b) { return name == b.name; });
    if (info == kBuiltins.end()) return Err{"invalid menu item: unknown built-in item `" + name + "`"};
    item->kind = ItemKind::Builtin;
    item->builtin = info->kind;
    if (item->text.empty()) {
      item->text = info->kind == Builtin::About ? "About " + core.config().name : std::string(info->text);
    }
    if (info->accelerator) item->accelerator = YARVO_TRY(parse_accelerator(info->accelerator));
  } else if (spec.contains("items")) {
    if (!spec["items"].is_array()) return Err{std::string("invalid menu item: `items` must be a list")};
    item->kind = ItemKind::Submenu;
    item->submenu = std::make_shared<MenuNode>();
    item->submenu->items = YARVO_TRY(make_items(core, window, spec["items"]));
  } else if (spec.contains("checked")) {
    if (!spec["checked"].is_boolean())
      return Err{std::string("invalid menu item: `checked` must be true or false")};
    item->kind = ItemKind::Check;
    item->checked = spec["checked"].get<bool>();
  }
  if (spec.contains("icon") && !spec["icon"].is_null()) {
    if (item->kind != ItemKind::Normal)
      return Err{std::string("invalid menu item: only plain items take an icon")};
    const auto id = handle_value(spec["icon"]);
    if (!id) return Err{std::string("invalid menu item: `icon` must be an image handle")};
    Resource found = YARVO_TRY(find_resource(window, *id));
    auto* image = std::get_if<Pixbuf>(&found);
    if (!image) return Err{"resource " + rid_text(*id) + " is not an image"};
    item->icon = *image;
  }
  if (spec.contains("accelerator") && !spec["accelerator"].is_null()) {
    if (item->kind == ItemKind::Separator || item->kind == ItemKind::Submenu)
      return Err{std::string("invalid menu item: a separator or a submenu takes no accelerator")};
    const std::string text = YARVO_TRY(text_field(spec, "accelerator"));
    item->accelerator = YARVO_TRY(parse_accelerator(text));
  }
  const ResourceId handle = YARVO_TRY(add_resource(window, item));
  if (item->id.empty() && item->kind != ItemKind::Separator) item->id = rid_text(handle);
  return item;
}

Result<std::vector<std::shared_ptr<MenuItem>>> make_items(AppCore& core, Window& window, const Json& specs) {
  std::vector<std::shared_ptr<MenuItem>> items;
  for (const Json& spec : specs) items.push_back(YARVO_TRY(make_item(core, window, spec)));
  return items;
}

Result<std::vector<std::shared_ptr<MenuItem>>> items_arg(AppCore& core, Window& window,
                                                         const CommandCall& call) {
  const Json specs = YARVO_TRY(arg<Json>(call, "items"));
  if (!specs.is_array()) return Err{"invalid args `items` for command `" + call.name + "`: expected a list"};
  return make_items(core, window, specs);
}

Result<Json> handles_json(AppCore& core, Window& window,
                          const std::vector<std::shared_ptr<MenuItem>>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(YARVO_TRY(handle_for(core, window, item)));
  return out;
}

// ---- Commands -------------------------------------------------------------

Result<Json> menu_new(AppCore& core, Window& window, const CommandCall& call) {
  auto menu = std::make_shared<MenuNode>();
  std::optional<Json> specs = YARVO_TRY(opt_arg<Json>(call, "items"));
  if (specs) {
    if (!specs->is_array())
      return Err{"invalid args `items` for command `" + call.name + "`: expected a list"};
    menu->items = YARVO_TRY(make_items(core, window, *specs));
  }
  return Json(YARVO_TRY(add_resource(window, menu)));
}

// Whether `menu` is `inside` or one of its submenus, at any depth.
bool holds(const MenuNode& inside, const MenuNode* menu) {
  if (&inside == menu) return true;
  for (const auto& item : inside.items) {
    if (item->submenu && holds(*item->submenu, menu)) return true;
  }
  return false;
}

Result<Json> insert_items(AppCore& core, Window& window, const CommandCall& call,
                          std::optional<std::size_t> at) {
  auto menu = YARVO_TRY(menu_arg(window, call));
  if (at && *at > menu->items.size()) {
    return Err{"position " + std::to_string(*at) + " is past the end of the menu (" +
               std::to_string(menu->items.size()) + " items)"};
  }
  auto items = YARVO_TRY(items_arg(core, window, call));
  // A menu inside itself would have no end to show.
  for (const auto& item : items) {
    if (item->submenu && holds(*item->submenu, menu.get())) {
      return Err{std::string("a submenu cannot be put into itself or into one of its own submenus")};
    }
  }
  menu->items.insert(menu->items.begin() + std::ptrdiff_t(at.value_or(menu->items.size())), items.begin(),
                     items.end());
  refresh_menu(*menu);
  return handles_json(core, window, items);
}

Result<Json> menu_append(AppCore& core, Window& window, const CommandCall& call) {
  return insert_items(core, window, call, std::nullopt);
}
Result<Json> menu_prepend(AppCore& core, Window& window, const CommandCall& call) {
  return insert_items(core, window, call, 0);
}
Result<Json> menu_insert(AppCore& core, Window& window, const CommandCall& call) {
  const std::uint32_t position = YARVO_TRY(arg<std::uint32_t>(call, "position"));
  return insert_items(core, window, call, position);
}

Result<Json> menu_remove(AppCore&, Window& window, const CommandCall& call) {
  auto menu = YARVO_TRY(menu_arg(window, call));
  auto item = YARVO_TRY(item_arg(window, call, "item"));
  auto found = std::find(menu->items.begin(), menu->items.end(), item);
  if (found == menu->items.end()) return Err{"menu item " + named(call, "item") + " is not in this menu"};
  menu->items.erase(found);
  refresh_menu(*menu);
  return Json(nullptr);
}

Result<Json> menu_remove_at(AppCore& core, Window& window, const CommandCall& call) {
  auto menu = YARVO_TRY(menu_arg(window, call));
  const std::uint32_t position = YARVO_TRY(arg<std::uint32_t>(call, "position"));
  if (position >= menu->items.size()) {
    return Err{"position " + std::to_string(position) + " is past the end of the menu (" +
               std::to_string(menu->items.size()) + " items)"};
  }
  auto item = menu->items[position];
  menu->items.erase(menu->items.begin() + position);
  refresh_menu(*menu);
  return Json(YARVO_TRY(handle_for(core, window, item)));
}

Result<Json> menu_items(AppCore& core, Window& window, const CommandCall& call) {
  auto menu = YARVO_TRY(menu_arg(window, call));
  Json out = Json::array();
  for (const auto& item : menu->items) {
    out.push_back(Json{
        {"rid", YARVO_TRY(handle_for(core, window, item))}, {"id", item->id}, {"kind", kind_name(*item)}});
  }
  return out;
}

std::shared_ptr<MenuItem> find_by_id(const MenuNode& menu, const std::string& id) {
  for (const auto& item : menu.items) {
    if (item->id == id && item->kind != ItemKind::Separator) return item;
    if (item->submenu) {
      if (auto found = find_by_id(*item->submenu, id)) return found;
    }
  }
  return nullptr;
}

Result<Json> menu_get(AppCore& core, Window& window, const CommandCall& call) {
  auto menu = YARVO_TRY(menu_arg(window, call));
  const std::string id = YARVO_TRY(arg<std::string>(call, "id"));
  auto item = find_by_id(*menu, id);
  if (!item) return Json(nullptr);
  return Json(YARVO_TRY(handle_for(core, window, item)));
}

void popup_done(GtkMenuShell* menu, gpointer) {
  // The chosen item is activated after this; the menu goes afterwards.
  g_idle_add(
      [](gpointer data) {
        gtk_widget_destroy(GTK_WIDGET(data));
        g_object_unref(data);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(menu));
}

// At the pointer, or at {x, y} in the web view's coordinates.
Result<Json> menu_popup(AppCore& core, Window& window, const CommandCall& call) {
  auto menu = YARVO_TRY(menu_arg(window, call));
  const std::optional<double> x = YARVO_TRY(opt_arg<double>(call, "x"));
  const std::optional<double> y = YARVO_TRY(opt_arg<double>(call, "y"));
  if (x.has_value() != y.has_value()) return Err{std::string("popup takes both `x` and `y`, or neither")};
  GtkWidget* view = GTK_WIDGET(window.web_view());
  if (!gtk_widget_get_mapped(view)) return Err{"window `" + window.label() + "` is not shown"};
  GtkWidget* shell = build_shell(core, menu, window.id(), nullptr, false);
  gtk_menu_attach_to_widget(GTK_MENU(shell), view, nullptr);
  g_signal_connect(shell, "deactivate", G_CALLBACK(popup_done), nullptr);
  if (x) {
    GtkWidget* top = GTK_WIDGET(window.gtk_window());
    int tx = 0, ty = 0;
    gtk_widget_translate_coordinates(view, top, int(*x), int(*y), &tx, &ty);
    const GdkRectangle at{tx, ty, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(shell), gtk_widget_get_window(top), &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(shell), nullptr);
  }
  return Json(nullptr);
}

Result<Json> menu_create_default(AppCore& core, Window& window, const CommandCall&) {
  const Json specs = Json::array({
      Json{{"text", core.config().name},
           {"items",
            Json::array({Json{{"builtin", "about"}}, Json{{"separator", true}}, Json{{"builtin", "quit"}}})}},
      Json{{"text", "Edit"},
           {"items",
            Json::array({Json{{"builtin", "undo"}}, Json{{"builtin", "redo"}}, Json{{"separator", true}},
                         Json{{"builtin", "cut"}}, Json{{"builtin", "copy"}}, Json{{"builtin", "paste"}},
                         Json{{"separator", true}}, Json{{"builtin", "select_all"}}})}},
      Json{{"text", "Window"},
           {"items", Json::array({Json{{"builtin", "minimize"}}, Json{{"builtin", "maximize"}},
                                  Json{{"separator", true}}, Json{{"builtin", "close_window"}}})}},
  });
  auto menu = std::make_shared<MenuNode>();
  menu->items = YARVO_TRY(make_items(core, window, specs));
  return Json(YARVO_TRY(add_resource(window, menu)));
}

// A menu to set, or none (missing or null: the bar goes).
Result<std::shared_ptr<MenuNode>> optional_menu(Window& window, const CommandCall& call) {
  std::optional<Json> given = YARVO_TRY(opt_arg<Json>(call, "rid"));
  if (!given) return std::shared_ptr<MenuNode>();
  return menu_arg(window, call);
}

Json replaced(Window& window, const std::shared_ptr<MenuNode>& before) {
  if (!before) return nullptr;
  auto open = handle_of(window, before);
  return open ? Json(*open) : Json(nullptr);
}

Result<Json> menu_set_as_window_menu(AppCore& core, Window& window, const CommandCall& call) {
  auto menu = YARVO_TRY(optional_menu(window, call));
  WindowMenus& menus = menus_of(core, window);
  auto before = std::exchange(menus.own, menu);
  show_bar(core, window);
  return replaced(window, before);
}

Result<Json> menu_set_as_app_menu(AppCore& core, Window& window, const CommandCall& call) {
  auto menu = YARVO_TRY(optional_menu(window, call));
  auto before = std::exchange(app_menu(), AppMenu{menu, menu ? window.id() : 0});
  for (Window* each : core.windows()) {
    if (!menus_of(core, *each).own) show_bar(core, *each);
  }
  return replaced(window, before.menu);
}

// Menus of the application bar of another desktop: nothing to do here.
Result<Json> menu_other_desktop(AppCore&, Window& window, const CommandCall& call) {
  YARVO_TRY(menu_arg(window, call));
  return Json(nullptr);
}

Result<std::shared_ptr<MenuItem>> text_item(Window& window, const CommandCall& call) {
  auto item = YARVO_TRY(item_arg(window, call));
  if (item->kind == ItemKind::Separator) return Err{"menu item " + named(call, "rid") + " is a separator"};
  return item;
}

Result<Json> menu_text(AppCore&, Window& window, const CommandCall& call) {
  return Json(YARVO_TRY(text_item(window, call))->text);
}

Result<Json> menu_set_text(AppCore&, Window& window, const CommandCall& call) {
  auto item = YARVO_TRY(text_item(window, call));
  item->text = YARVO_TRY(arg<std::string>(call, "text"));
  for (GtkWidget* widget : item->widgets) {
    auto* binding = static_cast<ItemBinding*>(g_object_get_data(G_OBJECT(widget), kItemKey));
    if (binding && binding->label) gtk_label_set_text(GTK_LABEL(binding->label), item->text.c_str());
  }
  return Json(nullptr);
}

Result<Json> menu_is_enabled(AppCore&, Window& window, const CommandCall& call) {
  return Json(YARVO_TRY(item_arg(window, call))->enabled);
}

Result<Json> menu_set_enabled(AppCore&, Window& window, const CommandCall& call) {
  auto item = YARVO_TRY(item_arg(window, call));
  item->enabled = YARVO_TRY(arg<bool>(call, "enabled"));
  for (GtkWidget* widget : item->widgets) gtk_widget_set_sensitive(widget, item->enabled);
  return Json(nullptr);
}

Result<Json> menu_set_accelerator(AppCore&, Window& window, const CommandCall& call) {
  auto item = YARVO_TRY(text_item(window, call));
  if (item->kind == ItemKind::Submenu) return Err{"menu item " + named(call, "rid") + " is a submenu"};
  std::optional<std::string> text = YARVO_TRY(opt_arg<std::string>(call, "accelerator"));
  std::optional<Accelerator> accelerator;
  if (text) accelerator = YARVO_TRY(parse_accelerator(*text));
  item->accelerator = accelerator;
  refresh_item(*item);
  return Json(nullptr);
}

Result<std::shared_ptr<MenuItem>> check_item(Window& window, const CommandCall& call) {
  auto item = YARVO_TRY(item_arg(window, call));
  if (item->kind != ItemKind::Check) return Err{"menu item " + named(call, "rid") + " is not a check item"};
  return item;
}

Result<Json> menu_is_checked(AppCore&, Window& window, const CommandCall& call) {
  return Json(YARVO_TRY(check_item(window, call))->checked);
}

Result<Json> menu_set_checked(AppCore&, Window& window, const CommandCall& call) {
  auto item = YARVO_TRY(check_item(window, call));
  item->checked = YARVO_TRY(arg<bool>(call, "checked"));
  for (GtkWidget* widget : std::vector<GtkWidget*>(item->widgets)) set_active_quietly(widget, item->checked);
  return Json(nullptr);
}

Result<Json> menu_set_icon(AppCore&, Window& window, const CommandCall& call) {
  auto item = YARVO_TRY(item_arg(window, call));
  if (item->kind != ItemKind::Normal) return Err{"menu item " + named(call, "rid") + " cannot show an icon"};
  std::optional<std::uint32_t> icon = YARVO_TRY(opt_arg<std::uint32_t>(call, "icon"));
  Pixbuf image;
  if (icon) {
    Resource found = YARVO_TRY(find_resource(window, *icon));
    auto* pixbuf = std::get_if<Pixbuf>(&found);
    if (!pixbuf) return Err{"resource " + rid_text(*icon) + " is not an image"};
    image = *pixbuf;
  }
  item->icon = image;
  refresh_item(*item);
  return Json(nullptr);
}

}  // namespace

void add_menu_commands(PlatformTable& table) {
  table.insert({
      {"menu|new", menu_new},
      {"menu|append", menu_append},
      {"menu|prepend", menu_prepend},
      {"menu|insert", menu_insert},
      {"menu|remove", menu_remove},
      {"menu|remove_at", menu_remove_at},
      {"menu|items", menu_items},
      {"menu|get", menu_get},
      {"menu|popup", menu_popup},
      {"menu|create_default", menu_create_default},
      {"menu|set_as_app_menu", menu_set_as_app_menu},
      {"menu|set_as_window_menu", menu_set_as_window_menu},
      {"menu|text", menu_text},
      {"menu|set_text", menu_set_text},
      {"menu|is_enabled", menu_is_enabled},
      {"menu|set_enabled", menu_set_enabled},
      {"menu|set_accelerator", menu_set_accelerator},
      {"menu|set_as_windows_menu_for_nsapp", menu_other_desktop},
      {"menu|set_as_help_menu_for_nsapp", menu_other_desktop},
      {"menu|is_checked", menu_is_checked},
      {"menu|set_checked", menu_set_checked},
      {"menu|set_icon", menu_set_icon},
  });
}

void show_app_menu(AppCore& core, Window& window) {
  if (app_menu().menu) show_bar(core, window);
}

namespace {
void forget_menus_of(AppCore& core, std::uint64_t window_id) {
  if (app_menu().owner != window_id) return;
  app_menu() = AppMenu{};
  for (Window* each : core.windows()) {
    if (each->id() == window_id) continue;
    auto found = window_menus().find(each->id());
    if (found != window_menus().end() && !found->second.own) each->set_menu_bar(nullptr);
  }
}

}  // namespace

}  // namespace yarvo::shell
