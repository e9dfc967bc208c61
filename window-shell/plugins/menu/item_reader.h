#pragma once

// Reads a page's item descriptions into items that no handle knows yet:
// `{text, id?, enabled?, accelerator?, icon?, checked?}`, `{text, items}`,
// `{separator: true}`, `{builtin, text?}`, or the handle of an item of the
// page. What it reads takes its share of the page's allowance at once, and
// nesting past the depth limit is refused before it is read, so no
// description can make reading recurse deeper than that. Nothing the page
// can reach changes: a draft that is dropped gives everything back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/result.h"
#include "window-shell/plugins/menu/menu_handles.h"
#include "window-shell/plugins/menu/menu_limits.h"
#include "window-shell/plugins/menu/menu_model.h"

namespace yarvo::shell {

// An accelerator's text as a key, or the error for it.
using AcceleratorParser = Result<Accelerator> (*)(const std::string& text);

// Who makes the items, and how their parts are read.
struct ItemMaker {
  std::uint64_t window_id = 0;
  std::uint64_t page_serial = 0;
  std::string app_name;  // in the About item's text
  AcceleratorParser parse_accelerator = nullptr;
};

// Items read and not yet put anywhere.
struct Draft {
  // The items for the menu, in order: new ones and the page's own.
  std::vector<std::shared_ptr<MenuItem>> items;
  // Every new item, at any depth, each needing a handle.
  std::vector<std::shared_ptr<MenuItem>> made;
  // The menus of the page's own submenu items put anywhere in the draft,
  // and the level each is put at. None may hold the menu the draft goes
  // into, and each must fit below its level.
  struct Reused {
    const MenuNode* menu;
    std::size_t level;
  };
  std::vector<Reused> reused;
};

// The checks of the page's own submenus that a draft puts somewhere, once
// it is read: none may hold `into` (when the draft goes into a menu of the
// page), and none may nest deeper than the limit where it goes.
Result<Unit> check_reused(const Draft& draft, const MenuNode* into, Levels& levels);

class ItemReader {
 public:
  ItemReader(const MenuHandles& handles, MenuAllowance& allowance, const ItemMaker& maker)
      : handles_(handles), allowance_(allowance), maker_(maker) {}

  // The items of `specs` (a list) for a menu `level` levels deep, into
  // `draft.items`.
  Result<Unit> read(const Json& specs, std::size_t level, Draft& draft);

 private:
  Result<std::vector<std::shared_ptr<MenuItem>>> read_list(const Json& specs, std::size_t level,
                                                           Draft& draft);
  Result<std::shared_ptr<MenuItem>> read_item(const Json& spec, std::size_t level, Draft& draft);
  Result<std::shared_ptr<MenuItem>> page_item(const Json& spec, std::size_t level, Draft& draft);

  const MenuHandles& handles_;
  MenuAllowance& allowance_;
  const ItemMaker& maker_;
};

// What an item takes of the allowance: itself, and `bytes`.
Result<ItemShare> take_share(MenuAllowance& allowance, std::uint64_t bytes);
// The bytes an item's text and id count, before it has a handle: an id it
// is not given will be its handle as text, ten digits at most.
std::uint64_t counted_bytes(const MenuItem& item);

}  // namespace yarvo::shell
