#pragma once

// The changes a page makes to its menus, on the model alone. Each call reads
// and checks everything first (its descriptions, the handles it names, every
// limit after the change) and only then opens handles and changes menus, so
// a refused call makes nothing: no item, no handle, no byte counted. The
// caller brings the widgets in step with what changed.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/result.h"
#include "window-shell/plugins/menu/item_reader.h"
#include "window-shell/plugins/menu/menu_handles.h"
#include "window-shell/plugins/menu/menu_limits.h"
#include "window-shell/plugins/menu/menu_model.h"

namespace yarvo::shell {

class PageMenus {
 public:
  PageMenus(MenuHandles& handles, MenuAllowance& allowance, ItemMaker maker)
      : handles_(handles), allowance_(allowance), maker_(std::move(maker)) {}

  // A new menu of the items in `specs` (a list); its handle.
  Result<ResourceId> create(const Json& specs);
  // The menu that `create_default` makes: the application's, Edit, Window.
  static Json default_menu(const std::string& app_name);

  struct Inserted {
    std::shared_ptr<MenuNode> menu;
    std::size_t position;
    std::size_t count;
    Json handles;  // of the items, in order
  };
  // At the end when `position` is none.
  Result<Inserted> insert(ResourceId menu, const Json& specs, std::optional<std::size_t> position);

  struct Removed {
    std::shared_ptr<MenuNode> menu;
    std::size_t position;
    std::shared_ptr<MenuItem> item;
    ResourceId handle;  // the item's, opened anew if it had none
  };
  Result<Removed> remove(ResourceId menu, ResourceId item);
  Result<Removed> remove_at(ResourceId menu, std::size_t position);

  // [{rid, id, kind}] of the menu's items.
  Result<Json> items(ResourceId menu);
  // The handle of the first item with the id, at any depth, or null.
  Result<Json> get(ResourceId menu, const std::string& id);

  Result<std::shared_ptr<MenuNode>> menu(ResourceId menu) const { return handles_.menu(menu); }
  Result<std::shared_ptr<MenuItem>> item(ResourceId item) const { return handles_.item(item); }
  // An item that has a text: any but a separator.
  Result<std::shared_ptr<MenuItem>> text_item(ResourceId item) const;
  Result<std::shared_ptr<MenuItem>> check_item(ResourceId item) const;

  Result<std::shared_ptr<MenuItem>> set_text(ResourceId item, std::string text);
  Result<std::shared_ptr<MenuItem>> set_enabled(ResourceId item, bool enabled);
  Result<std::shared_ptr<MenuItem>> set_checked(ResourceId item, bool checked);
  // None removes it.
  Result<std::shared_ptr<MenuItem>> set_accelerator(ResourceId item, const std::optional<std::string>& text);
  Result<std::shared_ptr<MenuItem>> set_icon(ResourceId item, std::optional<ResourceId> image);

  // The handle the page holds for a menu, if any.
  std::optional<ResourceId> handle_of(const MenuNode& menu) const { return handles_.handle_of(&menu); }

 private:
  // Opens the handles of the new items, giving each its default id; on a
  // failure, none stays open.
  Result<std::vector<ResourceId>> open_all(const Draft& draft);
  void close_all(const std::vector<ResourceId>& handles);
  Result<ResourceId> handle_for(const std::shared_ptr<MenuItem>& item);

  MenuHandles& handles_;
  MenuAllowance& allowance_;
  ItemMaker maker_;
};

}  // namespace yarvo::shell
