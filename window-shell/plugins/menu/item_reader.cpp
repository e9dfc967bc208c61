/*
 * Builds menu items from the JSON a page sends and gathers them in a Draft. Reading recurses from
 * read_list to read_item and back for nested `items`, and the first error ends it. New items draw
 * on the page's allowance, while items named by handle are looked up and, if they carry a submenu,
 * noted in the draft. Those notes are for check_reused, which has to run after the reading and
 * before the draft is put to use.
 */
#include "window-shell/plugins/menu/item_reader.h"

#include <limits>
#include <optional>

namespace yarvo::shell {
namespace {

// The longest text a handle can have.
constexpr std::uint64_t kHandleDigits = std::numeric_limits<ResourceId>::digits10 + 1;

// A handle inside a value: a whole number in range.
std::optional<ResourceId> handle_value(const Json& value) {
  // Refuses fractions, and also a number such as 3.0, which JSON holds as floating point.
  if (!value.is_number_integer()) return std::nullopt;
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > std::numeric_limits<ResourceId>::max()) return std::nullopt;
    return ResourceId(n);
  }
  const auto n = value.get<std::int64_t>();
  // The sign is tested before the cast, which would turn -1 into 2^64 - 1.
  if (n < 0 || std::uint64_t(n) > std::numeric_limits<ResourceId>::max()) return std::nullopt;
  return ResourceId(n);
}

// A missing key and a null both read as the empty string, so callers cannot tell them from "".
Result<std::string> text_field(const Json& spec, const char* key) {
  if (!spec.contains(key) || spec[key].is_null()) return std::string();
  if (!spec[key].is_string()) return Err{std::string("invalid menu item: `") + key + "` must be a string"};
  return spec[key].get<std::string>();
}

// The key must be present, since indexing a const Json by a missing key is undefined. Callers test
// for it first, and a null that gets this far is an error.
Result<bool> flag_field(const Json& spec, const char* key) {
  if (!spec[key].is_boolean())
    return Err{std::string("invalid menu item: `") + key + "` must be true or false"};
  return spec[key].get<bool>();
}

bool given(const Json& spec, const char* key) { return spec.contains(key) && !spec[key].is_null(); }

}  // namespace

// Takes both holds or neither: when the text does not fit, the item's hold is given back on
// return.
Result<ItemShare> take_share(MenuAllowance& allowance, std::uint64_t bytes) {
  auto item = allowance.items->take(1);
  if (!item) return Err{menu_errors::items_of_page(allowance.items->used() + 1)};
  auto text = allowance.text_bytes->take(bytes);
  if (!text) return Err{menu_errors::text_bytes()};
  return ItemShare{std::move(*item), std::move(*text)};
}

// Counts bytes, not characters: text "Open" with id "open" is 8. Without an id, an item other than
// a separator is charged for the longest handle text instead, so "Open" alone is 4 +
// kHandleDigits.
std::uint64_t counted_bytes(const MenuItem& item) {
  const bool default_id = item.id.empty() && item.kind != ItemKind::Separator;
  return item.text.size() + item.id.size() + (default_id ? kHandleDigits : 0);
}

// On failure draft.items stays as it was, but draft.made and draft.reused may already have gained
// entries.
Result<Unit> ItemReader::read(const Json& specs, std::size_t level, Draft& draft) {
  draft.items = YARVO_TRY(read_list(specs, level, draft));
  return Unit{};
}

Result<std::vector<std::shared_ptr<MenuItem>>> ItemReader::read_list(const Json& specs, std::size_t level,
                                                                     Draft& draft) {
  std::vector<std::shared_ptr<MenuItem>> items;
  // The cap limits only what is reserved up front, so a huge list cannot claim memory before its
  // items are read.
  items.reserve(std::min(specs.size(), page_limits::kItemsPerMenu));
  for (const Json& spec : specs) items.push_back(YARVO_TRY(read_item(spec, level, draft)));
  return items;
}

// An item of the page by its handle. A submenu item brings its submenus
// along, checked once the draft is read.
Result<std::shared_ptr<MenuItem>> ItemReader::page_item(const Json& spec, std::size_t level, Draft& draft) {
  const auto id = handle_value(spec);
  if (!id) return Err{"invalid menu item: " + spec.dump() + ", expected a map or an item handle"};
  auto item = YARVO_TRY(handles_.item(*id));
  // `level` is that of the menu the item goes into, and check_reused adds the submenu's height to
  // it. The raw pointer relies on the item keeping its submenu alive.
  if (item->submenu) draft.reused.push_back({item->submenu.get(), level});
  return item;
}

// `into` is the menu that receives the draft; when it is null the search for loops is skipped.
// Loops are ruled out for the whole draft before any height is measured.
Result<Unit> check_reused(const Draft& draft, const MenuNode* into, Levels& levels) {
  // A menu inside itself would have no end to show.
  for (const auto& reused : draft.reused) {
    if (into && levels.holds(*reused.menu, *into)) {
      return Err{std::string("a submenu cannot be put into itself or into one of its own submenus")};
    }
  }
  for (const auto& reused : draft.reused) {
    // A submenu of height 2 under an item in a level 3 menu reaches level 5.
    const std::size_t deepest = reused.level + levels.height(*reused.menu);
    if (deepest > page_limits::kMenuDepth) return Err{menu_errors::depth(deepest)};
  }
  return Unit{};
}

// A new item, or one of the page's own, for a menu `level` levels deep.
Result<std::shared_ptr<MenuItem>> ItemReader::read_item(const Json& spec, std::size_t level, Draft& draft) {
  if (spec.is_number()) return page_item(spec, level, draft);
  if (!spec.is_object())
    return Err{"invalid menu item: " + spec.dump() + ", expected a map or an item handle"};
  auto item = std::make_shared<MenuItem>();
  item->window_id = maker_.window_id;
  item->page_serial = maker_.page_serial;
  item->text = YARVO_TRY(text_field(spec, "text"));
  item->id = YARVO_TRY(text_field(spec, "id"));
  if (given(spec, "enabled")) item->enabled = YARVO_TRY(flag_field(spec, "enabled"));
  // The first matching key decides the kind, so a spec with both `items` and `checked` becomes a
  // submenu and its `checked` is not read.
  if (spec.value("separator", false) == true) {
    item->kind = ItemKind::Separator;
  } else if (spec.contains("builtin")) {
    const std::string name = YARVO_TRY(text_field(spec, "builtin"));
    const BuiltinInfo* info = find_builtin(name);
    if (!info) return Err{"invalid menu item: unknown built-in item `" + name + "`"};
    item->kind = ItemKind::Builtin;
    item->builtin = info->kind;
    if (item->text.empty()) {
      item->text = info->kind == Builtin::About ? "About " + maker_.app_name : std::string(info->text);
    }
    // This is a default: an `accelerator` in the spec replaces it further down.
    if (info->accelerator) item->accelerator = YARVO_TRY(maker_.parse_accelerator(info->accelerator));
  } else if (spec.contains("items")) {
    const Json& specs = spec["items"];
    if (!specs.is_array()) return Err{std::string("invalid menu item: `items` must be a list")};
    // Refused before a level deeper is read.
    if (level + 1 > page_limits::kMenuDepth) return Err{menu_errors::depth(level + 1)};
    if (specs.size() > page_limits::kItemsPerMenu) return Err{menu_errors::items_in_menu(specs.size())};
    item->kind = ItemKind::Submenu;
    auto submenu = std::make_shared<MenuNode>(*allowance_.places);
    // The children are read, and take their own shares, before the new menu asks for their places.
    if (!submenu->insert(0, YARVO_TRY(read_list(specs, level + 1, draft)))) return Err{menu_errors::places()};
    give_submenu(*item, std::move(submenu));
  } else if (spec.contains("checked")) {
    item->kind = ItemKind::Check;
    item->checked = YARVO_TRY(flag_field(spec, "checked"));
  }
  if (given(spec, "icon")) {
    if (item->kind != ItemKind::Normal)
      return Err{std::string("invalid menu item: only plain items take an icon")};
    const auto id = handle_value(spec["icon"]);
    if (!id) return Err{std::string("invalid menu item: `icon` must be an image handle")};
    item->icon = YARVO_TRY(handles_.image(*id));
  }
  if (given(spec, "accelerator")) {
    if (item->kind == ItemKind::Separator || item->kind == ItemKind::Submenu)
      return Err{std::string("invalid menu item: a separator or a submenu takes no accelerator")};
    const std::string text = YARVO_TRY(text_field(spec, "accelerator"));
    item->accelerator = YARVO_TRY(maker_.parse_accelerator(text));
  }
  // Taken last, when text and id are final, so that a built-in's default text is counted and an
  // item refused above takes no share.
  item->share = YARVO_TRY(take_share(allowance_, counted_bytes(*item)));
  // A submenu's new children were added during the recursion, so they come before their parent in
  // draft.made.
  draft.made.push_back(item);
  return item;
}

}  // namespace yarvo::shell
