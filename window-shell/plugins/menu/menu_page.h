#pragma once

// What the menu plugin keeps for one page, as a part of that page: the
// allowance its items draw on, the menu it shows above its window's web
// view, and its popup. The part goes with the page (the next commit, or the
// window going), and with it the page's popup and bar, and the app menu
// from every window when the page set it. Main thread only.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "support/result.h"
#include "window-shell/engine/app_core.h"
#include "window-shell/plugins/menu/menu_limits.h"
#include "window-shell/plugins/menu/menu_model.h"

namespace yarvo::shell {

class MenuPagePart {
 public:
  MenuPagePart(AppCore& core, Window& window);
  ~MenuPagePart();
  MenuPagePart(const MenuPagePart&) = delete;
  MenuPagePart& operator=(const MenuPagePart&) = delete;

  MenuAllowance& allowance() { return allowance_; }
  const std::shared_ptr<MenuNode>& window_menu() const { return window_menu_; }

  // The page's menu above its window's web view (none: the app menu, if
  // any, shows there again); the one it replaces.
  std::shared_ptr<MenuNode> set_window_menu(std::shared_ptr<MenuNode> menu);
  // The application's menu, for every window whose page shows none of its
  // own; the one it replaces.
  std::shared_ptr<MenuNode> set_app_menu(std::shared_ptr<MenuNode> menu);

  // A context menu at the pointer, or at `at` in the web view; the page's
  // popup before it closes first. It shows on the next turn of the main
  // loop, and only the last of the popups asked for by then shows: the
  // engine hands over all the calls it has queued in one go, and each would
  // close the one before anyway.
  struct Point {
    double x;
    double y;
  };
  Result<Unit> popup(std::shared_ptr<MenuNode> menu, std::optional<Point> at);

  // The bars that show this page's menus bind their keys anew.
  void rebind_later();

 private:
  void close_popup();
  static gboolean show_popup(gpointer part);
  static void popup_deactivated(GtkMenuShell* popup, gpointer part);
  static void popup_destroyed(GtkWidget* popup, gpointer part);

  AppCore& core_;
  Window& window_;
  std::uint64_t page_serial_;
  MenuAllowance allowance_;
  std::shared_ptr<MenuNode> window_menu_;
  GtkWidget* popup_ = nullptr;  // a reference of our own
  std::shared_ptr<MenuNode> popup_menu_;
  // The popup to show on the next turn, if any.
  guint popup_source_ = 0;
  std::shared_ptr<MenuNode> next_popup_;
  std::optional<Point> next_popup_at_;
};

// The part of the page the window shows now, made on first use.
MenuPagePart& menu_part(AppCore& core, Window& window);
// The menu the window's bar shows: its page's own, else the app menu.
std::shared_ptr<MenuNode> bar_menu_of(Window& window);

}  // namespace yarvo::shell
