// The resources plugin: the per-window tables of handles that the image and
// menu plugins hand out, and `close`.

#include "window-shell/platform_resources.h"

#include <limits>
#include <map>

#include "window-shell/arguments.h"

namespace yarvo::shell {
namespace {

struct Table {
  std::map<ResourceId, Resource> open;
};

// Main thread only, like the windows the tables belong to.
std::map<std::uint64_t, Table>& tables() {
  static std::map<std::uint64_t, Table> all;
  return all;
}

// One counter for every window: a handle is never given out twice in a run,
// so a stale one can never name a later resource.
ResourceId last_id = 0;

std::string not_open(ResourceId id) {
  return "resource " + std::to_string(id) + " is not open in this window";
}

Table& table_of(AppCore& core, Window& window) {
  auto [found, fresh] = tables().try_emplace(window.id());
  if (fresh) {
    // Everything the window's page made goes with the window.
    window.add_event_listener([&core, id = window.id()](const WindowEvent& event) {
      if (event.kind != WindowEvent::Kind::Destroyed) return;
      forget_menus_of(core, id);
      tables().erase(id);
    });
  }
  return found->second;
}

Result<Json> close_resource(AppCore&, Window& window, const CommandCall& call) {
  const ResourceId id = YARVO_TRY(arg<std::uint32_t>(call, "rid"));
  auto table = tables().find(window.id());
  if (table == tables().end() || table->second.open.erase(id) == 0) return Err{not_open(id)};
  return Json(nullptr);
}

}  // namespace

Pixbuf adopt_pixbuf(GdkPixbuf* owned) {
  return Pixbuf(owned, [](GdkPixbuf* pixbuf) {
    if (pixbuf) g_object_unref(pixbuf);
  });
}

Result<ResourceId> add_resource(AppCore& core, Window& window, Resource resource) {
  if (last_id == std::numeric_limits<ResourceId>::max())
    return Err{std::string("no resource handles are left")};
  const ResourceId id = ++last_id;
  table_of(core, window).open.emplace(id, std::move(resource));
  return id;
}

Result<Resource> find_resource(Window& window, ResourceId id) {
  auto table = tables().find(window.id());
  if (table == tables().end()) return Err{not_open(id)};
  auto found = table->second.open.find(id);
  if (found == table->second.open.end()) return Err{not_open(id)};
  return found->second;
}

Result<Resource> resource_arg(Window& window, const CommandCall& call, std::string_view key) {
  const ResourceId id = YARVO_TRY(arg<std::uint32_t>(call, key));
  return find_resource(window, id);
}

std::optional<ResourceId> handle_of(Window& window, const Resource& resource) {
  auto table = tables().find(window.id());
  if (table == tables().end()) return std::nullopt;
  for (const auto& [id, open] : table->second.open) {
    if (open == resource) return id;
  }
  return std::nullopt;
}

void add_resources_commands(PlatformTable& table) { table.insert({{"resources|close", close_resource}}); }

}  // namespace yarvo::shell
