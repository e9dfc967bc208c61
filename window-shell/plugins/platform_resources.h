#pragma once

// The resource handles of the image and menu plugins: each page has its
// own table of small integers, never reused during a run, that stand for
// the images, menus and menu items it made; they go with the page. Main
// thread only.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "window-shell/core/page/handle_table.h"
#include "window-shell/plugins/image/pixbuf.h"
#include "window-shell/plugins/platform_commands.h"

namespace yarvo::shell {

// The menu plugin's model (window-shell/plugins/menu/menu_model.h).
struct MenuNode;
struct MenuItem;

using Resource = std::variant<Pixbuf, std::shared_ptr<MenuNode>, std::shared_ptr<MenuItem>>;

// The page's part that holds its handles.
struct PageResources {
  HandleTable<Resource> handles;
  PageResources();
};
HandleTable<Resource>& handles_of(Window& window);
// What tells one resource from another: the object it shares.
const void* identity_of(const Resource& resource);

// Opens a handle for a resource the page made; its new handle.
Result<ResourceId> add_resource(Window& window, Resource resource);
// The page's resource under the handle, or a clear error naming the handle
// when the page has none open under it.
Result<Resource> find_resource(Window& window, ResourceId id);
// The handle under which the page holds the resource, if any.
std::optional<ResourceId> handle_of(Window& window, const Resource& resource);

}  // namespace yarvo::shell
