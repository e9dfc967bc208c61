#pragma once

// The page's resource handles as the menu model sees them: items, menus
// and images looked up by handle with the errors a page gets, and handles
// opened for what it makes. `TableMenuHandles` serves them from a page's
// handle table, whatever else that table holds. Main thread only.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "support/result.h"
#include "window-shell/core/page/handle_table.h"
#include "window-shell/plugins/menu/menu_model.h"

namespace yarvo::shell {

std::string not_open_text(ResourceId id);

class MenuHandles {
 public:
  virtual ~MenuHandles() = default;
  virtual Result<std::shared_ptr<MenuItem>> item(ResourceId id) const = 0;
  // A menu, or a submenu item's menu.
  virtual Result<std::shared_ptr<MenuNode>> menu(ResourceId id) const = 0;
  virtual Result<std::shared_ptr<void>> image(ResourceId id) const = 0;
  // How many more handles the page may open.
  virtual std::size_t room() const = 0;
  virtual std::size_t limit() const = 0;
  virtual std::optional<ResourceId> handle_of(const void* made) const = 0;
  virtual Result<ResourceId> open(std::shared_ptr<MenuItem> item) = 0;
  virtual Result<ResourceId> open(std::shared_ptr<MenuNode> menu) = 0;
  virtual void close(ResourceId id) = 0;
};

// `Image` is the table's image kind; `icon_of` makes an item's icon of one
// (what the widgets read back).
template <class Resource, class Image>
class TableMenuHandles final : public MenuHandles {
 public:
  using IconOf = std::shared_ptr<void> (*)(const Image& image);
  TableMenuHandles(HandleTable<Resource>& table, IconOf icon_of) : table_(table), icon_of_(icon_of) {}

  Result<std::shared_ptr<MenuItem>> item(ResourceId id) const override {
    const Resource* found = YARVO_TRY(find(id));
    if (const auto* item = std::get_if<std::shared_ptr<MenuItem>>(found)) return *item;
    return Err{"resource " + std::to_string(id) + " is not a menu item"};
  }

  Result<std::shared_ptr<MenuNode>> menu(ResourceId id) const override {
    const Resource* found = YARVO_TRY(find(id));
    if (const auto* menu = std::get_if<std::shared_ptr<MenuNode>>(found)) return *menu;
    if (const auto* item = std::get_if<std::shared_ptr<MenuItem>>(found); item && (*item)->submenu) {
      return (*item)->submenu;
    }
    return Err{"resource " + std::to_string(id) + " is not a menu"};
  }

  Result<std::shared_ptr<void>> image(ResourceId id) const override {
    const Resource* found = YARVO_TRY(find(id));
    if (const auto* image = std::get_if<Image>(found)) return icon_of_(*image);
    return Err{"resource " + std::to_string(id) + " is not an image"};
  }

  std::size_t room() const override { return table_.room(); }
  std::size_t limit() const override { return table_.limit(); }
  std::optional<ResourceId> handle_of(const void* made) const override { return table_.handle_of(made); }
  Result<ResourceId> open(std::shared_ptr<MenuItem> item) override {
    const void* identity = item.get();
    return table_.open(Resource(std::move(item)), identity);
  }
  Result<ResourceId> open(std::shared_ptr<MenuNode> menu) override {
    const void* identity = menu.get();
    return table_.open(Resource(std::move(menu)), identity);
  }
  void close(ResourceId id) override { table_.close(id); }

 private:
  Result<const Resource*> find(ResourceId id) const {
    const Resource* found = table_.find(id);
    if (!found) return Err{not_open_text(id)};
    return found;
  }

  HandleTable<Resource>& table_;
  IconOf icon_of_;
};

}  // namespace yarvo::shell
