/*
 * Builds GTK widgets from the menu model and links the two in both directions. Each shell and item
 * widget carries a record that points weakly at its model, while the model lists the records of
 * its built widgets, which is how the show functions find what to update. Records leave those
 * lists on "destroy" and are freed with their widget's object data. A click and activate_item both
 * end in choose, which runs a built-in or notifies the page that made the item.
 */
#include "window-shell/plugins/menu/menu_widgets.h"

#include <algorithm>
#include <string>
#include <vector>

namespace yarvo::shell {

// Kept on each menu shell: what it shows and where, and whether it has
// built its items yet.
struct MenuShellWidgets {
  AppCore* core;
  // Weak, so that widgets never keep a menu alive; once it is gone the shell can build nothing
  // more.
  std::weak_ptr<MenuNode> menu;
  // An id and not a pointer: the window is looked up when an item is chosen, and may be gone by
  // then.
  std::uint64_t shown_in;
  GtkWidget* shell;
  // Also tells whether this record is in the menu's list of shells, since build_items sets both
  // together.
  bool built = false;
};

// Kept on each widget that shows an item.
struct ItemWidget {
  AppCore* core;
  std::weak_ptr<MenuItem> item;
  std::uint64_t shown_in;
  GtkWidget* widget;
  GtkWidget* label;  // none for a separator
};

namespace {

constexpr char kMenuEvent[] = "yarvo://menu";
constexpr char kShellKey[] = "yarvo-menu-shell";
constexpr char kItemKey[] = "yarvo-menu-item";

// Null for a widget that new_shell did not make.
MenuShellWidgets* shell_record(GtkWidget* shell) {
  return static_cast<MenuShellWidgets*>(g_object_get_data(G_OBJECT(shell), kShellKey));
}

void shell_destroyed(GtkWidget*, gpointer data) {
  auto* record = static_cast<MenuShellWidgets*>(data);
  // The record itself is freed later, with the widget's data, so it must leave the model's list
  // here or the list would keep a dangling pointer. A shell that was never built is not in the
  // list.
  if (auto menu = record->menu.lock(); menu && record->built) std::erase(menu->shells, record);
}

void item_destroyed(GtkWidget*, gpointer data) {
  auto* record = static_cast<ItemWidget*>(data);
  // This changes the item's list while widgets are being destroyed, so a loop that destroys
  // widgets has to walk a copy of it.
  if (auto item = record->item.lock()) std::erase(item->widgets, record);
}

void item_activated(GtkMenuItem* widget, gpointer data);

// Sets a check item's widget without that counting as a choice.
void set_active_quietly(const ItemWidget& record, bool on) {
  auto* data = const_cast<ItemWidget*>(&record);
  g_signal_handlers_block_by_func(record.widget, reinterpret_cast<gpointer>(item_activated), data);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(record.widget), on);
  g_signal_handlers_unblock_by_func(record.widget, reinterpret_cast<gpointer>(item_activated), data);
}

// Null means the built-in is not an editing command, and run_builtin goes on to the window and
// application ones.
const char* editing_command(Builtin kind) {
  switch (kind) {
    case Builtin::Cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case Builtin::Copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case Builtin::Paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case Builtin::SelectAll:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    case Builtin::Undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case Builtin::Redo:
      return WEBKIT_EDITING_COMMAND_REDO;
    default:
      return nullptr;
  }
}

void run_builtin(AppCore& core, Builtin kind, std::uint64_t shown_in) {
  // A built-in acts on the window where it was chosen, even if the page of another window made the
  // menu.
  Window* window = core.find_by_id(shown_in);
  if (!window || window->destroying()) return;
  if (const char* command = editing_command(kind)) {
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
      return gtk_show_about_dialog(window->gtk_window(), "program-name", core.config().name.c_str(),
                                   "version", core.config().version.c_str(), nullptr);
    default:
      return;
  }
}

// A built-in acts; any other item tells the page that made it, and only
// that page: not one that came after it in its window.
void choose(AppCore& core, const MenuItem& item, std::uint64_t shown_in) {
  if (item.kind == ItemKind::Builtin) return run_builtin(core, item.builtin, shown_in);
  // The window it was chosen in plays no part here: an app menu item picked in window B still
  // reports to its page in window A.
  Window* owner = core.find_by_page(item.window_id, item.page_serial);
  if (!owner || owner->destroying()) return;
  core.emit_to(owner->label(), kMenuEvent, OrderedJson(item.id));
}

// GTK has flipped a check item before this runs.
void item_activated(GtkMenuItem* widget, gpointer data) {
  auto* record = static_cast<ItemWidget*>(data);
  auto item = record->item.lock();
  if (!item) return;
  if (item->kind == ItemKind::Check) {
    item->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
    // Say an unchecked item is shown in two bars. A click in one turns that widget on, the model
    // takes over the value, the other widget is set quietly, and the page gets one event.
    for (ItemWidget* other : std::vector<ItemWidget*>(item->widgets)) {
      if (other != record) set_active_quietly(*other, item->checked);
    }
  }
  choose(*record->core, *item, record->shown_in);
}

// Returns a reference the caller must drop, whether or not the icon was scaled. Icons that fit are
// never enlarged. With a size of 16, a 64x32 icon is scaled by 0.25 to 16x8; a 64x2 one would come
// to a height of 0, which the lower bound of 1 prevents.
GdkPixbuf* menu_icon(GdkPixbuf* icon) {
  int size = 16, height = 16;
  gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, &height);
  const int width = gdk_pixbuf_get_width(icon), tall = gdk_pixbuf_get_height(icon);
  if (width <= size && tall <= size) return GDK_PIXBUF(g_object_ref(icon));
  const double scale = std::min(double(size) / width, double(size) / tall);
  return gdk_pixbuf_scale_simple(icon, std::max(1, int(width * scale)), std::max(1, int(tall * scale)),
                                 GDK_INTERP_BILINEAR);
}

void show_accelerator_on(const ItemWidget& record, const MenuItem& item) {
  if (!record.label) return;
  // Without an accelerator the label is still set, from a default one, so that an earlier
  // accelerator does not stay on show.
  const Accelerator shown = item.accelerator.value_or(Accelerator{});
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(record.label), shown.key, GdkModifierType(shown.modifiers));
}

GtkWidget* new_shell(AppCore& core, const std::shared_ptr<MenuNode>& menu, std::uint64_t shown_in, bool bar);

GtkWidget* build_item(const MenuShellWidgets& shell, const std::shared_ptr<MenuItem>& item) {
  GtkWidget* widget = nullptr;
  GtkWidget* label = nullptr;
  if (item->kind == ItemKind::Separator) {
    widget = gtk_separator_menu_item_new();
  } else {
    widget = item->kind == ItemKind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
    label = gtk_accel_label_new(item->text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    if (item->icon && item->kind == ItemKind::Normal) {
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      // The image holds its own reference to the pixbuf, so this one can go at the end of the
      // block.
      g_autoptr(GdkPixbuf) icon = menu_icon(static_cast<GdkPixbuf*>(item->icon.get()));
      gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(icon), FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
      gtk_container_add(GTK_CONTAINER(widget), box);
    } else {
      gtk_container_add(GTK_CONTAINER(widget), label);
    }
    // Set before the "activate" handler is connected, so building a checked item does not count as
    // choosing it.
    if (item->kind == ItemKind::Check)
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item->checked);
    gtk_widget_set_sensitive(widget, item->enabled);
  }
  if (item->kind == ItemKind::Submenu) {
    // The submenu's shell is made empty; its own items wait until it is first shown, so building
    // one level never builds the levels below it.
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget),
                              new_shell(*shell.core, item->submenu, shell.shown_in, false));
  }
  auto* record = new ItemWidget{shell.core, item, shell.shown_in, widget, label};
  // Labels only show accelerators: a bar binds them on its window, since
  // the widgets of submenus nobody opened do not exist.
  show_accelerator_on(*record, *item);
  // From here the widget owns the record, which stays valid for the signal handlers as long as the
  // widget exists.
  g_object_set_data_full(G_OBJECT(widget), kItemKey, record,
                         [](gpointer data) { delete static_cast<ItemWidget*>(data); });
  g_signal_connect(widget, "destroy", G_CALLBACK(item_destroyed), record);
  // Separators and submenus get no handler, so a click on them never reaches choose.
  if (item->kind != ItemKind::Separator && item->kind != ItemKind::Submenu) {
    g_signal_connect(widget, "activate", G_CALLBACK(item_activated), record);
  }
  // Makes the widget reachable for later changes of the item; item_destroyed takes it off again.
  item->widgets.push_back(record);
  gtk_widget_show_all(widget);  // not its submenu: that shows when GTK pops it up
  return widget;
}

// Builds the shell's items, once.
void build_items(MenuShellWidgets& record) {
  auto menu = record.menu.lock();
  // A menu is shown each time it opens, so later calls must do nothing. If the model is gone, the
  // shell stays empty and unlisted.
  if (record.built || !menu) return;
  record.built = true;
  menu->shells.push_back(&record);
  for (const auto& item : menu->items())
    gtk_menu_shell_append(GTK_MENU_SHELL(record.shell), build_item(record, item));
}

// GTK shows a submenu when it opens it; its items are built just before
// GTK measures it.
void submenu_shown(GtkWidget*, gpointer data) { build_items(*static_cast<MenuShellWidgets*>(data)); }

GtkWidget* new_shell(AppCore& core, const std::shared_ptr<MenuNode>& menu, std::uint64_t shown_in, bool bar) {
  GtkWidget* shell = bar ? gtk_menu_bar_new() : gtk_menu_new();
  auto* record = new MenuShellWidgets{&core, menu, shown_in, shell};
  g_object_set_data_full(G_OBJECT(shell), kShellKey, record,
                         [](gpointer data) { delete static_cast<MenuShellWidgets*>(data); });
  g_signal_connect(shell, "destroy", G_CALLBACK(shell_destroyed), record);
  // A bar needs no such handler, as build_menu_bar fills it right away.
  if (!bar) g_signal_connect(shell, "show", G_CALLBACK(submenu_shown), record);
  return shell;
}

// Model positions serve as child positions because each item has exactly one widget per built
// shell, in the same order. Past the end the result is null. Only the list is freed, not the
// widgets in it.
GtkWidget* nth_child(GtkWidget* shell, std::size_t position) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  auto* child = static_cast<GtkWidget*>(g_list_nth_data(children, guint(position)));
  g_list_free(children);
  return child;
}

}  // namespace

GtkWidget* build_menu_bar(AppCore& core, const std::shared_ptr<MenuNode>& menu, std::uint64_t window_id) {
  GtkWidget* bar = new_shell(core, menu, window_id, true);
  build_items(*shell_record(bar));
  return bar;
}

GtkWidget* build_popup_menu(AppCore& core, const std::shared_ptr<MenuNode>& menu, std::uint64_t window_id) {
  GtkWidget* popup = new_shell(core, menu, window_id, false);
  build_items(*shell_record(popup));
  return popup;
}

// Call it after the model has changed, since it reads the new items from there. Going upwards puts
// each at its final index: position 2 with count 3 fills 2, 3 and 4. Submenus not yet opened are
// not in the list and pick the items up when they are built.
void show_inserted(const MenuNode& menu, std::size_t position, std::size_t count) {
  for (MenuShellWidgets* shell : std::vector<MenuShellWidgets*>(menu.shells)) {
    for (std::size_t i = position; i < position + count; ++i) {
      gtk_menu_shell_insert(GTK_MENU_SHELL(shell->shell), build_item(*shell, menu.items()[i]), gint(i));
    }
  }
}

// The position is the one the item had before it left the model; the widgets still have it there.
void show_removed(const MenuNode& menu, std::size_t position) {
  for (MenuShellWidgets* shell : std::vector<MenuShellWidgets*>(menu.shells)) {
    if (GtkWidget* child = nth_child(shell->shell, position)) gtk_widget_destroy(child);
  }
}

void show_text(const MenuItem& item) {
  for (ItemWidget* record : item.widgets) {
    if (record->label) gtk_label_set_text(GTK_LABEL(record->label), item.text.c_str());
  }
}

void show_enabled(const MenuItem& item) {
  for (ItemWidget* record : item.widgets) gtk_widget_set_sensitive(record->widget, item.enabled);
}

// Only for check items, as every widget is cast to a check menu item.
void show_checked(const MenuItem& item) {
  for (ItemWidget* record : std::vector<ItemWidget*>(item.widgets)) set_active_quietly(*record, item.checked);
}

void show_accelerator(const MenuItem& item) {
  for (ItemWidget* record : item.widgets) show_accelerator_on(*record, item);
}

void show_icon(const MenuItem& item) {
  // A copy, because each round takes one record off the item's list and adds another at its end.
  for (ItemWidget* record : std::vector<ItemWidget*>(item.widgets)) {
    GtkWidget* parent = gtk_widget_get_parent(record->widget);
    MenuShellWidgets* shell = parent ? shell_record(parent) : nullptr;
    // build_item needs shared ownership, which the plain reference passed in cannot give.
    auto shared = record->item.lock();
    if (!shell || !shared) continue;
    GList* children = gtk_container_get_children(GTK_CONTAINER(parent));
    // Read before the widget goes. The fourth of five has index 3; after the destroy four are
    // left, and inserting at 3 restores the order.
    const gint position = g_list_index(children, record->widget);
    g_list_free(children);
    gtk_widget_destroy(record->widget);  // `record` goes with it
    gtk_menu_shell_insert(GTK_MENU_SHELL(parent), build_item(*shell, shared), position);
  }
}

bool activate_item(AppCore& core, MenuItem& item, std::uint64_t shown_in) {
  if (!item.enabled) return false;
  if (item.kind == ItemKind::Check) {
    // No widget was clicked, so nothing has flipped yet: the model changes first and all widgets
    // follow it, the reverse of item_activated.
    item.checked = !item.checked;
    show_checked(item);
  }
  choose(core, item, shown_in);
  return true;
}

}  // namespace yarvo::shell
