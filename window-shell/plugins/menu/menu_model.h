#pragma once

// A page's menus as plain data, free of GTK: the items, the menus that hold
// them, the built-in items and the walks over submenus. An item may stand
// in several menus (the same handle appended twice, or to two menus), so
// menus form a DAG and not a tree: every walk keeps what it has seen and
// takes time linear in what it reaches, and the depth limit bounds how deep
// any walk recurses. The widgets that show a menu or an item are the widget
// layer's; the model keeps a list of them only so that a change reaches
// each one. Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "window-shell/core/page/budget.h"

namespace yarvo::shell {

enum class ItemKind { Normal, Check, Submenu, Separator, Builtin };
enum class Builtin { Cut, Copy, Paste, SelectAll, Undo, Redo, Minimize, Maximize, CloseWindow, Quit, About };

struct BuiltinInfo {
  const char* name;  // as a description names it
  Builtin kind;
  const char* text;  // shown unless the description gives a text
  // One of the web view's editing commands. The web view handles their
  // keys itself, so their accelerators are shown and never bound: a page
  // still gets Ctrl+C.
  bool editing;
  const char* accelerator;  // GTK's form, or none
};
const BuiltinInfo* find_builtin(std::string_view name);
const BuiltinInfo& builtin_info(Builtin kind);

// A key and its modifiers, in GTK's numbers.
struct Accelerator {
  std::uint32_t key = 0;
  std::uint32_t modifiers = 0;
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

struct MenuNode;
// The widget layer's records of a built menu shell and of a widget that
// shows an item.
struct MenuShellWidgets;
struct ItemWidget;

// What an item holds of its page's allowance: itself, and the bytes of its
// text and id. Given back when the item goes, whatever holds it then.
struct ItemShare {
  Budget::Hold item;
  Budget::Hold bytes;
};

// One entry of menus; the same item may stand in several places.
struct MenuItem {
  MenuItem() = default;
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;
  ~MenuItem();

  ItemKind kind = ItemKind::Normal;
  Builtin builtin = Builtin::Copy;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  // An image of the page shown beside the text: it shares the image and
  // points at what the widgets show (a GdkPixbuf); only they look inside.
  std::shared_ptr<void> icon;
  std::shared_ptr<MenuNode> submenu;  // Submenu items
  // The window whose page made the item, and that page: only it hears of
  // the item, and only while the window still shows it.
  std::uint64_t window_id = 0;
  std::uint64_t page_serial = 0;
  ItemShare share;
  // The menus it stands in, and how many places it has in each: looked up
  // by menu, since an item may stand in thousands of menus that each go.
  std::unordered_map<MenuNode*, std::size_t> placed_in;
  std::vector<ItemWidget*> widgets;  // live widgets that show it
};

// A menu: a menu of its own (`new`), or a submenu item's.
struct MenuNode {
  // Each item it holds takes a place of `places`, its page's budget of
  // places in menus.
  explicit MenuNode(Budget& places);
  MenuNode(const MenuNode&) = delete;
  MenuNode& operator=(const MenuNode&) = delete;
  ~MenuNode();

  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  // False, and nothing changed, when the page's menus have no places left
  // for the items.
  [[nodiscard]] bool insert(std::size_t position, const std::vector<std::shared_ptr<MenuItem>>& items);
  std::shared_ptr<MenuItem> remove_at(std::size_t position);
  // The position of the item's first place here, if it has one.
  std::optional<std::size_t> position_of(const MenuItem& item) const;

  // The submenu item whose menu this is; none for a menu of its own, or
  // once that item has gone.
  MenuItem* opened_by = nullptr;
  std::vector<MenuShellWidgets*> shells;  // built shells that show it

 private:
  std::vector<std::shared_ptr<MenuItem>> items_;
  Budget::Hold places_;
};

// A new submenu item's menu.
void give_submenu(MenuItem& item, std::shared_ptr<MenuNode> menu);

// "normal", "icon", "check", "submenu", "separator" or "builtin".
const char* kind_name(const MenuItem& item);

// Levels of menus, each counted: a menu with no submenus is 1 level high.
// Remembered per menu for one walk, so that shared menus count once.
class Levels {
 public:
  // The longest chain of menus from `menu` down, `menu` included.
  std::size_t height(const MenuNode& menu);
  // The longest chain of menus from any menu that holds `menu` (at any
  // depth, or none) down to `menu`, both included.
  std::size_t level(const MenuNode& menu);
  // Whether `inside` is `menu` or one of the menus that hold it, at any
  // depth: putting `inside` into `menu` would put a menu into itself.
  bool holds(const MenuNode& inside, const MenuNode& menu);

 private:
  std::unordered_map<const MenuNode*, std::size_t> heights_;
  std::unordered_map<const MenuNode*, std::size_t> levels_;
};

// The first item with the id in `menu` or its submenus, depth first, each
// menu walked once; separators have none.
std::shared_ptr<MenuItem> find_by_id(const MenuNode& menu, std::string_view id);

// The items whose accelerators a menu bar of `menu` binds, each once, in
// the order a depth-first walk meets them: not the editing built-ins (the
// web view's keys), and none under a disabled submenu item, as GTK would
// not activate them.
std::vector<std::shared_ptr<MenuItem>> bound_accelerators(const MenuNode& menu);

}  // namespace yarvo::shell
