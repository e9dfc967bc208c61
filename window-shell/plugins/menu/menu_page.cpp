/*
 * Picks the menu each window's bar shows and runs the single popup a page may have open. A page's
 * own menu wins over the app menu, which is one static record shared by all windows and tagged
 * with the serial of the page that set it. The setters swap the stored menu first and then rebuild
 * the bars, because show_bar reads the choice back through bar_menu_of. A popup request is only
 * stored by popup, then shown by an idle callback. The destructor undoes all of it.
 */
#include "window-shell/plugins/menu/menu_page.h"

#include "window-shell/plugins/menu/menu_accelerators.h"
#include "window-shell/plugins/menu/menu_widgets.h"
#include "window-shell/plugins/platform_commands.h"

namespace yarvo::shell {
namespace {

// The app menu is the application's and not a window's: one menu, for
// every window whose page shows none of its own, set by one page (by its
// serial), and gone with that page.
struct AppMenu {
  std::shared_ptr<MenuNode> menu;
  // Stays 0 while no menu is set; the destructor and rebind_later compare it to tell whether the
  // app menu is still the one their page set.
  std::uint64_t page_serial = 0;
};

AppMenu& app_menu() {
  static AppMenu menu;
  return menu;
}

// Looks the part up without making one, so a page that never used menus simply counts as having
// none.
bool shows_own_menu(Window& window) {
  const MenuPagePart* part = window.page().find_part<MenuPagePart>();
  return part && part->window_menu();
}

void show_bar(AppCore& core, Window& window) {
  if (window.destroying()) return;
  // A closing window loses its bar. The rebinding below is asked for even then, since the window's
  // keys have to follow the change too.
  const std::shared_ptr<MenuNode> menu = window.closing() ? nullptr : bar_menu_of(window);
  window.set_menu_bar(menu ? build_menu_bar(core, menu, window.id()) : nullptr);
  rebind_accelerators_later(core, window);
}

// Every window that shows the app menu, shows the one there is now.
void show_app_menu_everywhere(AppCore& core) {
  for (Window* each : core.windows()) {
    if (!each->destroying() && !shows_own_menu(*each)) show_bar(core, *each);
  }
}

}  // namespace

std::shared_ptr<MenuNode> bar_menu_of(Window& window) {
  const MenuPagePart* part = window.page().find_part<MenuPagePart>();
  if (part && part->window_menu()) return part->window_menu();
  return app_menu().menu;
}

MenuPagePart& menu_part(AppCore& core, Window& window) {
  return window.page().part<MenuPagePart>(core, window);
}

// The serial is copied now because the window may already show another page when the destructor
// needs it.
MenuPagePart::MenuPagePart(AppCore& core, Window& window)
    : core_(core), window_(window), page_serial_(window.page().serial()) {}

MenuPagePart::~MenuPagePart() {
  // First of all, since the pending idle source and the popup's signal handlers hold a raw pointer
  // to this part.
  close_popup();
  // Another page may have replaced the app menu since. If page 7 set it and page 9 set it again,
  // the end of page 7 leaves page 9's menu alone.
  if (app_menu().menu && app_menu().page_serial == page_serial_) {
    app_menu() = AppMenu{};
    show_app_menu_everywhere(core_);
  }
  // The window shows the next page by now, or is going with its widgets.
  if (window_menu_ && !window_.destroying()) {
    window_menu_.reset();
    show_bar(core_, window_);
  }
}

std::shared_ptr<MenuNode> MenuPagePart::set_window_menu(std::shared_ptr<MenuNode> menu) {
  auto before = std::exchange(window_menu_, std::move(menu));
  show_bar(core_, window_);
  return before;
}

std::shared_ptr<MenuNode> MenuPagePart::set_app_menu(std::shared_ptr<MenuNode> menu) {
  // Worked out before the menu is moved from on the next line; after that it would test as null.
  const std::uint64_t serial = menu ? page_serial_ : 0;
  auto before = std::exchange(app_menu(), AppMenu{std::move(menu), serial});
  show_app_menu_everywhere(core_);
  return before.menu;
}

void MenuPagePart::rebind_later() {
  if (window_menu_) rebind_accelerators_later(core_, window_);
  if (app_menu().menu && app_menu().page_serial == page_serial_) {
    for (Window* each : core_.windows()) {
      // A window with its own menu is skipped, so when this page set both menus its window is not
      // asked for twice.
      if (!each->destroying() && !shows_own_menu(*each)) rebind_accelerators_later(core_, *each);
    }
  }
}

Result<Unit> MenuPagePart::popup(std::shared_ptr<MenuNode> menu, std::optional<Point> at) {
  if (window_.closing()) return Err{"window `" + window_.label() + "` is closing"};
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_.web_view()))) {
    return Err{"window `" + window_.label() + "` is not shown"};
  }
  // Must come before the new request is stored, because it also clears next_popup_ and removes the
  // pending source.
  close_popup();
  next_popup_ = std::move(menu);
  next_popup_at_ = at;
  if (!popup_source_) popup_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, show_popup, this, nullptr);
  return Unit{};
}

gboolean MenuPagePart::show_popup(gpointer data) {
  auto* part = static_cast<MenuPagePart*>(data);
  // The source ends when this returns, so its id is forgotten first; close_popup would otherwise
  // try to remove it again.
  part->popup_source_ = 0;
  auto menu = std::move(part->next_popup_);
  Window& window = part->window_;
  GtkWidget* view = GTK_WIDGET(window.web_view());
  // A close may have come in the meantime.
  if (!menu || window.closing() || !gtk_widget_get_mapped(view)) return G_SOURCE_REMOVE;
  GtkWidget* shell = build_popup_menu(part->core_, menu, window.id());
  part->popup_ = GTK_WIDGET(g_object_ref(shell));
  // The widgets refer to their model only weakly, so this reference keeps the menu and its items
  // alive while the popup is open.
  part->popup_menu_ = std::move(menu);
  gtk_menu_attach_to_widget(GTK_MENU(shell), view, nullptr);
  g_signal_connect(shell, "deactivate", G_CALLBACK(popup_deactivated), part);
  g_signal_connect(shell, "destroy", G_CALLBACK(popup_destroyed), part);
  if (const auto at = part->next_popup_at_) {
    GtkWidget* top = GTK_WIDGET(window.gtk_window());
    int x = 0, y = 0;
    // The point is relative to the web view, the rectangle to the top-level window. With the view
    // 30 pixels below the window's top, (10, 20) becomes (10, 50).
    gtk_widget_translate_coordinates(view, top, int(at->x), int(at->y), &x, &y);
    const GdkRectangle rect{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(shell), gtk_widget_get_window(top), &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(shell), nullptr);
  }
  return G_SOURCE_REMOVE;
}

void MenuPagePart::close_popup() {
  if (popup_source_) g_source_remove(std::exchange(popup_source_, 0));
  next_popup_.reset();
  if (!popup_) return;
  // Disconnected before the destroy, so that a deactivation on the way does not queue a second
  // one.
  g_signal_handlers_disconnect_by_func(popup_, reinterpret_cast<gpointer>(popup_deactivated), this);
  gtk_widget_destroy(popup_);  // popup_destroyed lets it go
}

// The chosen item, if any, is activated after this: the popup goes once
// that has run.
void MenuPagePart::popup_deactivated(GtkMenuShell* popup, gpointer) {
  // The callback owns a reference and uses nothing of the part, so it may run after the popup or
  // the page is gone.
  g_idle_add(
      [](gpointer widget) {
        gtk_widget_destroy(GTK_WIDGET(widget));
        g_object_unref(widget);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(popup));
}

void MenuPagePart::popup_destroyed(GtkWidget* popup, gpointer data) {
  auto* part = static_cast<MenuPagePart*>(data);
  if (part->popup_ != popup) return;
  part->popup_ = nullptr;
  part->popup_menu_.reset();
  g_object_unref(popup);
}

void show_app_menu(AppCore& core, Window& window) {
  // Without an app menu the bar is left as it is; with one, bar_menu_of still prefers the page's
  // own.
  if (app_menu().menu) show_bar(core, window);
}

}  // namespace yarvo::shell
