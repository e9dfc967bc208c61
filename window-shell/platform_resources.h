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
#include <vector>

#include "window-shell/page/handle_table.h"
#include "window-shell/platform_commands.h"
#include "window-shell/plugins/image/pixbuf.h"

namespace yarvo::shell {

struct MenuNode;

enum class ItemKind { Normal, Check, Submenu, Separator, Builtin };
enum class Builtin { Cut, Copy, Paste, SelectAll, Undo, Redo, Minimize, Maximize, CloseWindow, Quit, About };

struct Accelerator {
  guint key = 0;
  GdkModifierType modifiers = GdkModifierType(0);
};

// One entry of a menu. The widgets that show it are built from it and
// follow its changes.
struct MenuItem {
  ItemKind kind = ItemKind::Normal;
  Builtin builtin = Builtin::Copy;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  Pixbuf icon;
  std::shared_ptr<MenuNode> submenu;  // Submenu items
  std::uint64_t owner = 0;            // the window whose page gets its events
  std::vector<GtkWidget*> widgets;    // live GtkMenuItems showing it
};

struct MenuNode {
  std::vector<std::shared_ptr<MenuItem>> items;
  std::vector<GtkWidget*> shells;  // live menus and menu bars showing it
};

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
// The page's resource under the handle of argument `key`, or a clear
// error naming the handle when the page has none open under it.
Result<Resource> resource_arg(Window& window, const CommandCall& call, std::string_view key);
Result<Resource> find_resource(Window& window, ResourceId id);
// The handle under which the page holds the resource, if any.
std::optional<ResourceId> handle_of(Window& window, const Resource& resource);

}  // namespace yarvo::shell
