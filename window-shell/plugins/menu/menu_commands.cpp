// The menu plugin's commands: menus that a page builds out of items, shown
// as a menu bar above its window's web view or as a context menu. Each
// command changes the model first, with every check done before anything
// changes, then brings the widgets that show what changed in step.

#include <optional>
#include <string>

#include "window-shell/arguments.h"
#include "window-shell/platform_resources.h"
#include "window-shell/plugins/menu/accelerator.h"
#include "window-shell/plugins/menu/menu_handles.h"
#include "window-shell/plugins/menu/menu_page.h"
#include "window-shell/plugins/menu/menu_widgets.h"
#include "window-shell/plugins/menu/page_menus.h"

namespace yarvo::shell {
namespace {

// An item's icon shares the image and points at its pixbuf, which the
// widgets show.
std::shared_ptr<void> icon_of(const Pixbuf& image) {
  GdkPixbuf* pixbuf = image.get();
  return std::shared_ptr<void>(image, pixbuf);
}

// What a command works with: the calling page's part, its handles, and its
// menus on the model.
struct MenuCall {
  MenuCall(AppCore& core, Window& window)
      : part(menu_part(core, window)),
        handles(handles_of(window), icon_of),
        menus(handles, part.allowance(),
              ItemMaker{window.id(), window.page().serial(), core.config().name, parse_accelerator}) {}
  MenuPagePart& part;
  TableMenuHandles<Resource, Pixbuf> handles;
  PageMenus menus;
};

Result<Json> items_arg(const CommandCall& call) {
  Json specs = YARVO_TRY(arg<Json>(call, "items"));
  if (!specs.is_array()) return Err{"invalid args `items` for command `" + call.name + "`: expected a list"};
  return specs;
}

Json handle_or_null(const PageMenus& menus, const std::shared_ptr<MenuNode>& menu) {
  if (!menu) return nullptr;
  auto open = menus.handle_of(*menu);
  return open ? Json(*open) : Json(nullptr);
}

Result<Json> menu_new(AppCore& core, Window& window, const CommandCall& call) {
  std::optional<Json> specs = YARVO_TRY(opt_arg<Json>(call, "items"));
  if (specs && !specs->is_array())
    return Err{"invalid args `items` for command `" + call.name + "`: expected a list"};
  MenuCall menu(core, window);
  return Json(YARVO_TRY(menu.menus.create(specs.value_or(Json::array()))));
}

Result<Json> menu_create_default(AppCore& core, Window& window, const CommandCall&) {
  MenuCall menu(core, window);
  return Json(YARVO_TRY(menu.menus.create(PageMenus::default_menu(core.config().name))));
}

Result<Json> insert_items(AppCore& core, Window& window, const CommandCall& call,
                          std::optional<std::size_t> position) {
  const ResourceId rid = YARVO_TRY(arg<std::uint32_t>(call, "rid"));
  const Json specs = YARVO_TRY(items_arg(call));
  MenuCall menu(core, window);
  auto inserted = YARVO_TRY(menu.menus.insert(rid, specs, position));
  show_inserted(*inserted.menu, inserted.position, inserted.count);
  menu.part.rebind_later();
  return std::move(inserted.handles);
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

Result<Json> menu_remove(AppCore& core, Window& window, const CommandCall& call) {
  const ResourceId rid = YARVO_TRY(arg<std::uint32_t>(call, "rid"));
  const ResourceId item = YARVO_TRY(arg<std::uint32_t>(call, "item"));
  MenuCall menu(core, window);
  auto removed = YARVO_TRY(menu.menus.remove(rid, item));
  show_removed(*removed.menu, removed.position);
  menu.part.rebind_later();
  return Json(nullptr);
}

Result<Json> menu_remove_at(AppCore& core, Window& window, const CommandCall& call) {
  const ResourceId rid = YARVO_TRY(arg<std::uint32_t>(call, "rid"));
  const std::uint32_t position = YARVO_TRY(arg<std::uint32_t>(call, "position"));
  MenuCall menu(core, window);
  auto removed = YARVO_TRY(menu.menus.remove_at(rid, position));
  show_removed(*removed.menu, removed.position);
  menu.part.rebind_later();
  return Json(removed.handle);
}

Result<Json> menu_items(AppCore& core, Window& window, const CommandCall& call) {
  const ResourceId rid = YARVO_TRY(arg<std::uint32_t>(call, "rid"));
  return MenuCall(core, window).menus.items(rid);
}

Result<Json> menu_get(AppCore& core, Window& window, const CommandCall& call) {
  const ResourceId rid = YARVO_TRY(arg<std::uint32_t>(call, "rid"));
  const std::string id = YARVO_TRY(arg<std::string>(call, "id"));
  return MenuCall(core, window).menus.get(rid, id);
}

// At the pointer, or at {x, y} in the web view's coordinates.
Result<Json> menu_popup(AppCore& core, Window& window, const CommandCall& call) {
  const ResourceId rid = YARVO_TRY(arg<std::uint32_t>(call, "rid"));
  MenuCall menu(core, window);
  auto shown = YARVO_TRY(menu.menus.menu(rid));
  const std::optional<double> x = YARVO_TRY(opt_arg<double>(call, "x"));
  const std::optional<double> y = YARVO_TRY(opt_arg<double>(call, "y"));
  if (x.has_value() != y.has_value()) return Err{std::string("popup takes both `x` and `y`, or neither")};
  std::optional<MenuPagePart::Point> at;
  if (x) at = MenuPagePart::Point{*x, *y};
  YARVO_TRY(menu.part.popup(std::move(shown), at));
  return Json(nullptr);
}

// A menu to set, or none (missing or null).
Result<std::shared_ptr<MenuNode>> optional_menu(const MenuCall& menu, const CommandCall& call) {
  std::optional<Json> given = YARVO_TRY(opt_arg<Json>(call, "rid"));
  if (!given) return std::shared_ptr<MenuNode>();
  const ResourceId rid = YARVO_TRY(arg<std::uint32_t>(call, "rid"));
  return menu.menus.menu(rid);
}

Result<Json> menu_set_as_window_menu(AppCore& core, Window& window, const CommandCall& call) {
  MenuCall menu(core, window);
  auto shown = YARVO_TRY(optional_menu(menu, call));
  return handle_or_null(menu.menus, menu.part.set_window_menu(std::move(shown)));
}

Result<Json> menu_set_as_app_menu(AppCore& core, Window& window, const CommandCall& call) {
  MenuCall menu(core, window);
  auto shown = YARVO_TRY(optional_menu(menu, call));
  return handle_or_null(menu.menus, menu.part.set_app_menu(std::move(shown)));
}

// Menus of the application bar of another desktop: nothing to do here.
Result<Json> menu_other_desktop(AppCore& core, Window& window, const CommandCall& call) {
  const ResourceId rid = YARVO_TRY(arg<std::uint32_t>(call, "rid"));
  YARVO_TRY(MenuCall(core, window).menus.menu(rid));
  return Json(nullptr);
}

Result<Json> menu_text(AppCore& core, Window& window, const CommandCall& call) {
  const ResourceId rid = YARVO_TRY(arg<std::uint32_t>(call, "rid"));
  return Json(YARVO_TRY(MenuCall(core, window).menus.text_item(rid))->text);
}

Result<Json> menu_set_text(AppCore& core, Window& window, const CommandCall& call) {
  const ResourceId rid = YARVO_TRY(arg<std::uint32_t>(call, "rid"));
  MenuCall menu(core, window);
  YARVO_TRY(menu.menus.text_item(rid));
  std::string text = YARVO_TRY(arg<std::string>(call, "text"));
  show_text(*YARVO_TRY(menu.menus.set_text(rid, std::move(text))));
  return Json(nullptr);
}

Result<Json> menu_is_enabled(AppCore& core, Window& window, const CommandCall& call) {
  const ResourceId rid = YARVO_TRY(arg<std::uint32_t>(call, "rid"));
  return Json(YARVO_TRY(MenuCall(core, window).menus.item(rid))->enabled);
}

Result<Json> menu_set_enabled(AppCore& core, Window& window, const CommandCall& call) {
  const ResourceId rid = YARVO_TRY(arg<std::uint32_t>(call, "rid"));
  MenuCall menu(core, window);
  YARVO_TRY(menu.menus.item(rid));
  const bool enabled = YARVO_TRY(arg<bool>(call, "enabled"));
  auto item = YARVO_TRY(menu.menus.set_enabled(rid, enabled));
  show_enabled(*item);
  // A bar binds no key under a disabled submenu.
  if (item->submenu) menu.part.rebind_later();
  return Json(nullptr);
}

Result<Json> menu_set_accelerator(AppCore& core, Window& window, const CommandCall& call) {
  const ResourceId rid = YARVO_TRY(arg<std::uint32_t>(call, "rid"));
  MenuCall menu(core, window);
  YARVO_TRY(menu.menus.text_item(rid));
  const std::optional<std::string> text = YARVO_TRY(opt_arg<std::string>(call, "accelerator"));
  show_accelerator(*YARVO_TRY(menu.menus.set_accelerator(rid, text)));
  menu.part.rebind_later();
  return Json(nullptr);
}

Result<Json> menu_is_checked(AppCore& core, Window& window, const CommandCall& call) {
  const ResourceId rid = YARVO_TRY(arg<std::uint32_t>(call, "rid"));
  return Json(YARVO_TRY(MenuCall(core, window).menus.check_item(rid))->checked);
}

Result<Json> menu_set_checked(AppCore& core, Window& window, const CommandCall& call) {
  const ResourceId rid = YARVO_TRY(arg<std::uint32_t>(call, "rid"));
  MenuCall menu(core, window);
  YARVO_TRY(menu.menus.check_item(rid));
  const bool checked = YARVO_TRY(arg<bool>(call, "checked"));
  show_checked(*YARVO_TRY(menu.menus.set_checked(rid, checked)));
  return Json(nullptr);
}

Result<Json> menu_set_icon(AppCore& core, Window& window, const CommandCall& call) {
  const ResourceId rid = YARVO_TRY(arg<std::uint32_t>(call, "rid"));
  MenuCall menu(core, window);
  YARVO_TRY(menu.menus.item(rid));
  const std::optional<std::uint32_t> icon = YARVO_TRY(opt_arg<std::uint32_t>(call, "icon"));
  show_icon(*YARVO_TRY(menu.menus.set_icon(rid, icon)));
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

}  // namespace yarvo::shell
