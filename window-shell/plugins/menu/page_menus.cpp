/*
 * Carries out a page's menu requests on the model, with handles standing for menus and items. New
 * items are read from JSON into a draft, checked against the limits and given handles before the
 * menu changes, so a refused request leaves the menu as it was. No widgets are touched here: the
 * results carry the menu, position or item that the caller needs to bring the widgets up to date.
 */
#include "window-shell/plugins/menu/page_menus.h"

#include <unordered_set>

namespace yarvo::shell {
namespace {

std::string past_the_end(std::size_t position, std::size_t size) {
  return "position " + std::to_string(position) + " is past the end of the menu (" + std::to_string(size) +
         " items)";
}

std::string item_text(ResourceId id) { return "menu item " + std::to_string(id); }

Result<Unit> check_room(const MenuHandles& handles, std::size_t needed) {
  // Needing exactly the room that is left is still allowed.
  if (needed > handles.room()) return Err{menu_errors::handles(needed, handles.room(), handles.limit())};
  return Unit{};
}

// Room for the places a draft takes at its own level; those below it took
// theirs while it was read.
Result<Unit> check_places(const MenuAllowance& allowance, std::size_t more) {
  if (more > allowance.places->room()) return Err{menu_errors::places()};
  return Unit{};
}

Result<Unit> check_items_in(const MenuNode& menu, std::size_t more) {
  const std::size_t after = menu.items().size() + more;
  if (after > page_limits::kItemsPerMenu) return Err{menu_errors::items_in_menu(after)};
  return Unit{};
}

}  // namespace

// Gives a description in JSON only; it takes no handles and no places.
Json PageMenus::default_menu(const std::string& app_name) {
  auto builtin = [](const char* name) { return Json{{"builtin", name}}; };
  const Json separator = {{"separator", true}};
  return Json::array({
      Json{{"text", app_name}, {"items", Json::array({builtin("about"), separator, builtin("quit")})}},
      Json{{"text", "Edit"},
           {"items", Json::array({builtin("undo"), builtin("redo"), separator, builtin("cut"),
                                  builtin("copy"), builtin("paste"), separator, builtin("select_all")})}},
      Json{{"text", "Window"},
           {"items",
            Json::array({builtin("minimize"), builtin("maximize"), separator, builtin("close_window")})}},
  });
}

// Opens a handle for every item the draft made, or for none: when one fails, those opened before
// it are closed again.
Result<std::vector<ResourceId>> PageMenus::open_all(const Draft& draft) {
  std::vector<ResourceId> opened;
  opened.reserve(draft.made.size());
  for (const auto& item : draft.made) {
    auto handle = handles_.open(item);
    if (!handle) {
      close_all(opened);
      return Err{handle.error()};
    }
    opened.push_back(*handle);
  }
  for (std::size_t i = 0; i < opened.size(); ++i) {
    MenuItem& item = *draft.made[i];
    // Done only once all handles are open. An item given no id is named after its handle, so
    // handle 12 yields the id "12"; separators stay without one.
    if (item.id.empty() && item.kind != ItemKind::Separator) item.id = std::to_string(opened[i]);
  }
  return opened;
}

void PageMenus::close_all(const std::vector<ResourceId>& handles) {
  for (ResourceId each : handles) handles_.close(each);
}

// Reuses the handle that is already open, so asking for the same item twice gives the same number.
Result<ResourceId> PageMenus::handle_for(const std::shared_ptr<MenuItem>& item) {
  if (auto open = handles_.handle_of(item.get())) return *open;
  return handles_.open(item);
}

Result<ResourceId> PageMenus::create(const Json& specs) {
  // Tested before reading, so an oversized list is refused without making any item.
  if (specs.size() > page_limits::kItemsPerMenu) return Err{menu_errors::items_in_menu(specs.size())};
  Levels levels;
  Draft draft;
  YARVO_TRY(ItemReader(handles_, allowance_, maker_).read(specs, 1, draft));
  YARVO_TRY(check_reused(draft, nullptr, levels));
  YARVO_TRY(check_places(allowance_, draft.items.size()));
  // One more than the new items, for the menu itself: three new items need four handles.
  YARVO_TRY(check_room(handles_, draft.made.size() + 1));
  const std::vector<ResourceId> opened = YARVO_TRY(open_all(draft));
  auto menu = std::make_shared<MenuNode>(*allowance_.places);
  auto handle = handles_.open(menu);
  if (!handle) {
    // The new items' handles would otherwise stay open for a menu the page never received.
    close_all(opened);
    return Err{handle.error()};
  }
  (void)menu->insert(0, draft.items);  // its places were checked above
  return *handle;
}

Result<PageMenus::Inserted> PageMenus::insert(ResourceId menu_id, const Json& specs,
                                              std::optional<std::size_t> position) {
  auto menu = YARVO_TRY(handles_.menu(menu_id));
  const std::size_t size = menu->items().size();
  // A position equal to the size is valid and appends: with 3 items, 3 is accepted and 4 is
  // refused.
  if (position && *position > size) return Err{past_the_end(*position, size)};
  YARVO_TRY(check_items_in(*menu, specs.size()));
  Levels levels;
  Draft draft;
  YARVO_TRY(ItemReader(handles_, allowance_, maker_).read(specs, levels.level(*menu), draft));
  YARVO_TRY(check_reused(draft, menu.get(), levels));
  YARVO_TRY(check_places(allowance_, draft.items.size()));
  YARVO_TRY(check_room(handles_, draft.made.size()));
  YARVO_TRY(open_all(draft));
  Json handles = Json::array();
  // The result is used without a test, which relies on each item at this level having an open
  // handle; open_all has just given the new ones theirs.
  for (const auto& item : draft.items) handles.push_back(*handles_.handle_of(item.get()));
  const std::size_t at = position.value_or(size);
  (void)menu->insert(at, draft.items);  // its places were checked above
  return Inserted{std::move(menu), at, draft.items.size(), std::move(handles)};
}

Result<PageMenus::Removed> PageMenus::remove(ResourceId menu_id, ResourceId item_id) {
  auto menu = YARVO_TRY(handles_.menu(menu_id));
  auto item = YARVO_TRY(handles_.item(item_id));
  // Only the menu's own items count as being in it here, and an item found elsewhere is refused.
  const auto position = menu->position_of(*item);
  if (!position) return Err{item_text(item_id) + " is not in this menu"};
  menu->remove_at(*position);
  return Removed{std::move(menu), *position, std::move(item), item_id};
}

Result<PageMenus::Removed> PageMenus::remove_at(ResourceId menu_id, std::size_t position) {
  auto menu = YARVO_TRY(handles_.menu(menu_id));
  // Unlike in insert, a position equal to the size is refused, as there is no item there.
  if (position >= menu->items().size()) return Err{past_the_end(position, menu->items().size())};
  auto item = menu->items()[position];
  // Comes before the removal, so that if no handle can be opened the item stays in its menu.
  const ResourceId handle = YARVO_TRY(handle_for(item));
  menu->remove_at(position);
  return Removed{std::move(menu), position, std::move(item), handle};
}

Result<Json> PageMenus::items(ResourceId menu_id) {
  auto menu = YARVO_TRY(handles_.menu(menu_id));
  // A set, so an item that appears more than once counts once, as it needs a single handle. For A,
  // B, A with only B open, one handle is needed. Checking the total first avoids opening some and
  // then running out.
  std::unordered_set<const MenuItem*> closed;
  for (const auto& item : menu->items()) {
    if (!handles_.handle_of(item.get())) closed.insert(item.get());
  }
  YARVO_TRY(check_room(handles_, closed.size()));
  Json out = Json::array();
  for (const auto& item : menu->items()) {
    out.push_back(Json{{"rid", YARVO_TRY(handle_for(item))}, {"id", item->id}, {"kind", kind_name(*item)}});
  }
  return out;
}

Result<Json> PageMenus::get(ResourceId menu_id, const std::string& id) {
  auto menu = YARVO_TRY(handles_.menu(menu_id));
  auto item = find_by_id(*menu, id);
  // An unknown id is a null result and not an error; a bad menu handle is an error.
  if (!item) return Json(nullptr);
  return Json(YARVO_TRY(handle_for(item)));
}

Result<std::shared_ptr<MenuItem>> PageMenus::text_item(ResourceId id) const {
  auto item = YARVO_TRY(handles_.item(id));
  if (item->kind == ItemKind::Separator) return Err{item_text(id) + " is a separator"};
  return item;
}

Result<std::shared_ptr<MenuItem>> PageMenus::check_item(ResourceId id) const {
  auto item = YARVO_TRY(handles_.item(id));
  if (item->kind != ItemKind::Check) return Err{item_text(id) + " is not a check item"};
  return item;
}

Result<std::shared_ptr<MenuItem>> PageMenus::set_text(ResourceId id, std::string text) {
  auto item = YARVO_TRY(text_item(id));
  // The old text's bytes go back first, so that a text replaced by one of
  // the same size always fits; main thread only, so nothing takes them
  // in between.
  const std::uint64_t before = item->share.bytes.amount();
  // The hold covers text and id together: "Open" with the id "12" takes 6 bytes.
  const std::uint64_t after = text.size() + item->id.size();
  // Suppose 95 of 100 bytes are used, 10 of them by this item. Releasing those leaves 15 free, so
  // a replacement needing 15 fits, where only 5 were free before.
  item->share.bytes = Budget::Hold();
  auto bytes = allowance_.text_bytes->take(after);
  if (!bytes) {
    // Used without a test because these bytes were released just above. The item keeps its old
    // text and its share.
    item->share.bytes = std::move(*allowance_.text_bytes->take(before));
    return Err{menu_errors::text_bytes()};
  }
  item->share.bytes = std::move(*bytes);
  item->text = std::move(text);
  return item;
}

Result<std::shared_ptr<MenuItem>> PageMenus::set_enabled(ResourceId id, bool enabled) {
  auto item = YARVO_TRY(handles_.item(id));
  item->enabled = enabled;
  return item;
}

Result<std::shared_ptr<MenuItem>> PageMenus::set_checked(ResourceId id, bool checked) {
  // The kind is checked here because show_checked treats each widget of the item as a check item.
  auto item = YARVO_TRY(check_item(id));
  item->checked = checked;
  return item;
}

Result<std::shared_ptr<MenuItem>> PageMenus::set_accelerator(ResourceId id,
                                                             const std::optional<std::string>& text) {
  auto item = YARVO_TRY(text_item(id));
  // text_item only turns separators away, so submenus need their own test.
  if (item->kind == ItemKind::Submenu) return Err{item_text(id) + " is a submenu"};
  std::optional<Accelerator> accelerator;
  // Parsed before the item is touched, so text that does not parse leaves the old accelerator in
  // place. No text at all clears it.
  if (text) accelerator = YARVO_TRY(maker_.parse_accelerator(*text));
  item->accelerator = accelerator;
  return item;
}

Result<std::shared_ptr<MenuItem>> PageMenus::set_icon(ResourceId id, std::optional<ResourceId> image) {
  auto item = YARVO_TRY(handles_.item(id));
  // build_item draws an icon for normal items only.
  if (item->kind != ItemKind::Normal) return Err{item_text(id) + " cannot show an icon"};
  std::shared_ptr<void> icon;
  // A bad image handle returns here with the old icon kept; no image clears it.
  if (image) icon = YARVO_TRY(handles_.image(*image));
  item->icon = std::move(icon);
  return item;
}

}  // namespace yarvo::shell
