// The menu plugin's commands: menus that a page builds out of items, shown
// as a menu bar above its window's web view or as a context menu. Each
// command changes the model first, with every check done before anything
// changes, then brings the widgets that show what changed in step.

#include <optional>
#include <string>

#include "window-shell/plugins/menu/accelerator.h"
#include "window-shell/plugins/menu/menu_handles.h"
#include "window-shell/plugins/menu/menu_page.h"
#include "window-shell/plugins/menu/menu_widgets.h"
#include "window-shell/plugins/menu/page_menus.h"
#include "window-shell/plugins/platform_resources.h"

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
  explicit MenuCall(PlatformCall& call)
      : part(menu_part(call.core, call.window)),
        handles(handles_of(call.window), icon_of),
        menus(handles, part.allowance(),
              ItemMaker{call.window.id(), call.window.page().serial(), call.core.config().name,
                        parse_accelerator}) {}
  MenuPagePart& part;
  TableMenuHandles<Resource, Pixbuf> handles;
  PageMenus menus;
};

// Items where the command needs a list of them.
Result<Unit> check_list(const Json& specs, const std::string& command) {
  if (!specs.is_array()) return Err{"invalid args `items` for command `" + command + "`: expected a list"};
  return Unit{};
}

Json handle_or_null(const PageMenus& menus, const std::shared_ptr<MenuNode>& menu) {
  if (!menu) return nullptr;
  auto open = menus.handle_of(*menu);
  return open ? Json(*open) : Json(nullptr);
}

PlatformAnswer insert_items(PlatformCall& call, ResourceId rid, const Json& specs,
                            std::optional<std::size_t> position) {
  YARVO_TRY(check_list(specs, call.name));
  MenuCall menu(call);
  auto inserted = YARVO_TRY(menu.menus.insert(rid, specs, position));
  show_inserted(*inserted.menu, inserted.position, inserted.count);
  menu.part.rebind_later();
  return std::move(inserted.handles);
}

// A menu to set, or none (missing or null).
Result<std::shared_ptr<MenuNode>> optional_menu(const MenuCall& menu, std::optional<ResourceId> rid) {
  if (!rid) return std::shared_ptr<MenuNode>();
  return menu.menus.menu(*rid);
}

// Menus of the application bar of another desktop: nothing to do here.
PlatformAnswer other_desktop_menu(PlatformCall& call, ResourceId rid) {
  YARVO_TRY(MenuCall(call).menus.menu(rid));
  return Json(nullptr);
}

}  // namespace

namespace platform {

PlatformAnswer menu_new(PlatformCall& call, MenuNewArgs& args) {
  if (args.items) YARVO_TRY(check_list(*args.items, call.name));
  MenuCall menu(call);
  return Json(YARVO_TRY(menu.menus.create(args.items.value_or(Json::array()))));
}

PlatformAnswer menu_create_default(PlatformCall& call, NoArgs&) {
  MenuCall menu(call);
  return Json(YARVO_TRY(menu.menus.create(PageMenus::default_menu(call.core.config().name))));
}

PlatformAnswer menu_append(PlatformCall& call, MenuAppendArgs& args) {
  return insert_items(call, args.rid, args.items, std::nullopt);
}
PlatformAnswer menu_prepend(PlatformCall& call, MenuPrependArgs& args) {
  return insert_items(call, args.rid, args.items, 0);
}
PlatformAnswer menu_insert(PlatformCall& call, MenuInsertArgs& args) {
  return insert_items(call, args.rid, args.items, args.position);
}

PlatformAnswer menu_remove(PlatformCall& call, MenuRemoveArgs& args) {
  MenuCall menu(call);
  auto removed = YARVO_TRY(menu.menus.remove(args.rid, args.item));
  show_removed(*removed.menu, removed.position);
  menu.part.rebind_later();
  return Json(nullptr);
}

PlatformAnswer menu_remove_at(PlatformCall& call, MenuRemoveAtArgs& args) {
  MenuCall menu(call);
  auto removed = YARVO_TRY(menu.menus.remove_at(args.rid, args.position));
  show_removed(*removed.menu, removed.position);
  menu.part.rebind_later();
  return Json(removed.handle);
}

PlatformAnswer menu_items(PlatformCall& call, MenuItemsArgs& args) {
  return MenuCall(call).menus.items(args.rid);
}

PlatformAnswer menu_get(PlatformCall& call, MenuGetArgs& args) {
  return MenuCall(call).menus.get(args.rid, args.id);
}

// At the pointer, or at {x, y} in the web view's coordinates.
PlatformAnswer menu_popup(PlatformCall& call, MenuPopupArgs& args) {
  MenuCall menu(call);
  auto shown = YARVO_TRY(menu.menus.menu(args.rid));
  const std::optional<double> x = YARVO_TRY(std::move(args.x));
  const std::optional<double> y = YARVO_TRY(std::move(args.y));
  if (x.has_value() != y.has_value()) return Err{std::string("popup takes both `x` and `y`, or neither")};
  std::optional<MenuPagePart::Point> at;
  if (x) at = MenuPagePart::Point{*x, *y};
  YARVO_TRY(menu.part.popup(std::move(shown), at));
  return Json(nullptr);
}

PlatformAnswer menu_set_as_window_menu(PlatformCall& call, MenuSetAsWindowMenuArgs& args) {
  MenuCall menu(call);
  auto shown = YARVO_TRY(optional_menu(menu, args.rid));
  return handle_or_null(menu.menus, menu.part.set_window_menu(std::move(shown)));
}

PlatformAnswer menu_set_as_app_menu(PlatformCall& call, MenuSetAsAppMenuArgs& args) {
  MenuCall menu(call);
  auto shown = YARVO_TRY(optional_menu(menu, args.rid));
  return handle_or_null(menu.menus, menu.part.set_app_menu(std::move(shown)));
}

PlatformAnswer menu_set_as_windows_menu_for_nsapp(PlatformCall& call,
                                                  MenuSetAsWindowsMenuForNsappArgs& args) {
  return other_desktop_menu(call, args.rid);
}
PlatformAnswer menu_set_as_help_menu_for_nsapp(PlatformCall& call, MenuSetAsHelpMenuForNsappArgs& args) {
  return other_desktop_menu(call, args.rid);
}

PlatformAnswer menu_text(PlatformCall& call, MenuTextArgs& args) {
  return Json(YARVO_TRY(MenuCall(call).menus.text_item(args.rid))->text);
}

PlatformAnswer menu_set_text(PlatformCall& call, MenuSetTextArgs& args) {
  MenuCall menu(call);
  YARVO_TRY(menu.menus.text_item(args.rid));
  std::string text = YARVO_TRY(std::move(args.text));
  show_text(*YARVO_TRY(menu.menus.set_text(args.rid, std::move(text))));
  return Json(nullptr);
}

PlatformAnswer menu_is_enabled(PlatformCall& call, MenuIsEnabledArgs& args) {
  return Json(YARVO_TRY(MenuCall(call).menus.item(args.rid))->enabled);
}

PlatformAnswer menu_set_enabled(PlatformCall& call, MenuSetEnabledArgs& args) {
  MenuCall menu(call);
  YARVO_TRY(menu.menus.item(args.rid));
  const bool enabled = YARVO_TRY(std::move(args.enabled));
  auto item = YARVO_TRY(menu.menus.set_enabled(args.rid, enabled));
  show_enabled(*item);
  // A bar binds no key under a disabled submenu.
  if (item->submenu) menu.part.rebind_later();
  return Json(nullptr);
}

// A null or missing accelerator removes the item's.
PlatformAnswer menu_set_accelerator(PlatformCall& call, MenuSetAcceleratorArgs& args) {
  MenuCall menu(call);
  YARVO_TRY(menu.menus.text_item(args.rid));
  const std::optional<std::string> text = YARVO_TRY(std::move(args.accelerator));
  show_accelerator(*YARVO_TRY(menu.menus.set_accelerator(args.rid, text)));
  menu.part.rebind_later();
  return Json(nullptr);
}

PlatformAnswer menu_is_checked(PlatformCall& call, MenuIsCheckedArgs& args) {
  return Json(YARVO_TRY(MenuCall(call).menus.check_item(args.rid))->checked);
}

PlatformAnswer menu_set_checked(PlatformCall& call, MenuSetCheckedArgs& args) {
  MenuCall menu(call);
  YARVO_TRY(menu.menus.check_item(args.rid));
  const bool checked = YARVO_TRY(std::move(args.checked));
  show_checked(*YARVO_TRY(menu.menus.set_checked(args.rid, checked)));
  return Json(nullptr);
}

// A null or missing icon removes the item's.
PlatformAnswer menu_set_icon(PlatformCall& call, MenuSetIconArgs& args) {
  MenuCall menu(call);
  YARVO_TRY(menu.menus.item(args.rid));
  const std::optional<ResourceId> icon = YARVO_TRY(std::move(args.icon));
  show_icon(*YARVO_TRY(menu.menus.set_icon(args.rid, icon)));
  return Json(nullptr);
}

}  // namespace platform
}  // namespace yarvo::shell
