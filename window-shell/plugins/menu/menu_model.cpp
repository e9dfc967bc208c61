/*
 * Keeps the links between menus and items consistent in both directions, and walks them. Downwards
 * a menu owns its items and an item its submenu; upwards `placed_in` and `opened_by` are plain
 * pointers, so the destructors clear them before they can dangle. Inserting and removing change
 * the list, the item's count of places and the budget together. The depth and cycle questions of
 * `Levels` rest on those upward links, and have to be asked before an insertion, which checks
 * neither.
 */
#include "window-shell/plugins/menu/menu_model.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace yarvo::shell {
namespace {

constexpr std::array<BuiltinInfo, 11> kBuiltins = {{
    {"cut", Builtin::Cut, "Cut", true, "<Control>x"},
    {"copy", Builtin::Copy, "Copy", true, "<Control>c"},
    {"paste", Builtin::Paste, "Paste", true, "<Control>v"},
    {"select_all", Builtin::SelectAll, "Select All", true, "<Control>a"},
    {"undo", Builtin::Undo, "Undo", true, "<Control>z"},
    {"redo", Builtin::Redo, "Redo", true, "<Control><Shift>z"},
    {"minimize", Builtin::Minimize, "Minimize", false, nullptr},
    {"maximize", Builtin::Maximize, "Maximize", false, nullptr},
    {"close_window", Builtin::CloseWindow, "Close Window", false, nullptr},
    {"quit", Builtin::Quit, "Quit", false, nullptr},
    {"about", Builtin::About, "About", false, nullptr},
}};

// The menus that hold `menu` one level up: those that the submenu item
// whose menu it is stands in.
const std::unordered_map<MenuNode*, std::size_t>* holders_of(const MenuNode& menu) {
  // Null ends an upward walk: the menu is one of its own, or its submenu item has gone.
  return menu.opened_by ? &menu.opened_by->placed_in : nullptr;
}

}  // namespace

const BuiltinInfo* find_builtin(std::string_view name) {
  for (const auto& info : kBuiltins) {
    if (name == info.name) return &info;
  }
  return nullptr;
}

const BuiltinInfo& builtin_info(Builtin kind) {
  for (const auto& info : kBuiltins) {
    if (info.kind == kind) return info;
  }
  // Reached only by a value outside the enum, since each `Builtin` has its entry in the table.
  return kBuiltins[0];
}

MenuItem::~MenuItem() {
  // Others may share the menu and outlive this item, so the link back must not stay.
  if (submenu && submenu->opened_by == this) submenu->opened_by = nullptr;
}

// A hold of no places yet, which `insert` grows and `remove_at` shrinks.
MenuNode::MenuNode(Budget& places) : places_(*places.take(0)) {}

MenuNode::~MenuNode() {
  // An item with two places here comes up twice; the first erase drops its whole entry and the
  // second finds nothing.
  for (const auto& item : items_) item->placed_in.erase(this);
}

bool MenuNode::insert(std::size_t position, const std::vector<std::shared_ptr<MenuItem>>& items) {
  // The one step that can refuse comes first, so a refusal leaves the counts and the list
  // untouched. `position` must be at most the current size.
  if (!places_.grow(items.size())) return false;
  for (const auto& item : items) ++item->placed_in[this];
  items_.insert(items_.begin() + std::ptrdiff_t(position), items.begin(), items.end());
  return true;
}

std::shared_ptr<MenuItem> MenuNode::remove_at(std::size_t position) {
  // Moved out before the erase, so the item survives losing its place even if the menu was its
  // last owner. `position` must be below the size.
  std::shared_ptr<MenuItem> item = std::move(items_[position]);
  items_.erase(items_.begin() + std::ptrdiff_t(position));
  places_.shrink(1);
  // One place goes; the item may have others here.
  const auto placed = item->placed_in.find(this);
  if (--placed->second == 0) item->placed_in.erase(placed);
  return item;
}

std::optional<std::size_t> MenuNode::position_of(const MenuItem& item) const {
  const auto found =
      std::find_if(items_.begin(), items_.end(), [&](const auto& each) { return each.get() == &item; });
  if (found == items_.end()) return std::nullopt;
  return std::size_t(found - items_.begin());
}

void give_submenu(MenuItem& item, std::shared_ptr<MenuNode> menu) {
  // Linked first, because `menu` is null once moved from.
  menu->opened_by = &item;
  item.submenu = std::move(menu);
}

const char* kind_name(const MenuItem& item) {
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
  // Only a normal item gets here, so a check item with an icon is still "check".
  return item.icon ? "icon" : "normal";
}

// The model never holds a chain deeper than the depth limit, so these
// recurse that deep at most.
std::size_t Levels::height(const MenuNode& menu) {
  if (auto known = heights_.find(&menu); known != heights_.end()) return known->second;
  std::size_t below = 0;
  for (const auto& item : menu.items()) {
    if (item->submenu) below = std::max(below, height(*item->submenu));
  }
  heights_.emplace(&menu, below + 1);
  // A menu without submenus gives 0 + 1 = 1, and one that holds it gives 2. The remembered heights
  // go stale once a menu changes.
  return below + 1;
}

std::size_t Levels::level(const MenuNode& menu) {
  if (auto known = levels_.find(&menu); known != levels_.end()) return known->second;
  std::size_t above = 0;
  if (const auto* holders = holders_of(menu)) {
    for (const auto& [holder, places] : *holders) above = std::max(above, level(*holder));
  }
  levels_.emplace(&menu, above + 1);
  return above + 1;
}

bool Levels::holds(const MenuNode& inside, const MenuNode& menu) {
  // Upwards from `menu`: what holds it is usually far less than what
  // `inside` holds.
  std::unordered_set<const MenuNode*> seen{&menu};
  std::vector<const MenuNode*> next{&menu};
  while (!next.empty()) {
    const MenuNode* at = next.back();
    next.pop_back();
    // Tested before going up, so a menu counts as holding itself. If A holds B and B holds C,
    // asking whether A holds C visits C, B, then A.
    if (at == &inside) return true;
    if (const auto* holders = holders_of(*at)) {
      for (const auto& [holder, places] : *holders) {
        if (seen.insert(holder).second) next.push_back(holder);
      }
    }
  }
  return false;
}

namespace {

std::shared_ptr<MenuItem> find_in(const MenuNode& menu, std::string_view id,
                                  std::unordered_set<const MenuNode*>& seen) {
  // A menu walked before held no such item then, nor does it now.
  if (!seen.insert(&menu).second) return nullptr;
  for (const auto& item : menu.items()) {
    // The item is compared before its submenu is entered, so on a duplicate id the outer one wins.
    if (item->kind != ItemKind::Separator && item->id == id) return item;
    if (item->submenu) {
      if (auto found = find_in(*item->submenu, id, seen)) return found;
    }
  }
  return nullptr;
}

void collect_accelerators(const MenuNode& menu, std::unordered_set<const void*>& seen,
                          std::vector<std::shared_ptr<MenuItem>>& out) {
  if (!seen.insert(&menu).second) return;
  for (const auto& item : menu.items()) {
    if (item->submenu) {
      if (item->enabled) collect_accelerators(*item->submenu, seen, out);
      // A submenu item's own accelerator is never collected.
      continue;
    }
    if (!item->accelerator) continue;
    if (item->kind == ItemKind::Builtin && builtin_info(item->builtin).editing) continue;
    // `seen` mixes addresses of menus and items, hence `void`. Different items with the same key
    // all come out, and the window's bindings keep the first.
    if (seen.insert(item.get()).second) out.push_back(item);
  }
}

}  // namespace

std::shared_ptr<MenuItem> find_by_id(const MenuNode& menu, std::string_view id) {
  std::unordered_set<const MenuNode*> seen;
  return find_in(menu, id, seen);
}

std::vector<std::shared_ptr<MenuItem>> bound_accelerators(const MenuNode& menu) {
  std::unordered_set<const void*> seen;
  std::vector<std::shared_ptr<MenuItem>> out;
  collect_accelerators(menu, seen, out);
  return out;
}

}  // namespace yarvo::shell
