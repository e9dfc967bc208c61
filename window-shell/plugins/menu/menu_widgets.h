#pragma once

// The GTK widgets that show menus: a menu bar or a menu (a popup, a
// submenu) built from a menu of the model and kept in step with it. A shell
// builds its items' widgets when it is first shown: a bar and a popup at
// once, a submenu when GTK shows it, so that what a page keeps in submenus
// nobody opens costs no widgets. GTK's own costs grow faster than the
// items of one shell, so a change touches only the widgets it changes.
// Main thread only.

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "window-shell/engine/app_core.h"
#include "window-shell/plugins/menu/menu_model.h"

namespace yarvo::shell {

// A menu bar of `menu`, for window `window_id`.
GtkWidget* build_menu_bar(AppCore& core, const std::shared_ptr<MenuNode>& menu, std::uint64_t window_id);
// A context menu of `menu`, for window `window_id`.
GtkWidget* build_popup_menu(AppCore& core, const std::shared_ptr<MenuNode>& menu, std::uint64_t window_id);

// The model changed; every built shell and widget it touches follows.
void show_inserted(const MenuNode& menu, std::size_t position, std::size_t count);
void show_removed(const MenuNode& menu, std::size_t position);
void show_text(const MenuItem& item);
void show_enabled(const MenuItem& item);
void show_checked(const MenuItem& item);
void show_accelerator(const MenuItem& item);
// Each widget of the item is built anew in its place.
void show_icon(const MenuItem& item);

// What choosing the item does in window `shown_in`, as a click would: a
// check item flips, and every widget that shows it follows without that
// counting as a choice; a built-in acts natively; any other sends its page
// "yarvo://menu" with its id, while that page is still its window's. False
// for a disabled item, which does nothing.
bool activate_item(AppCore& core, MenuItem& item, std::uint64_t shown_in);

}  // namespace yarvo::shell
