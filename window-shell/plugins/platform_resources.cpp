// The resources plugin: the per-page tables of handles that the image and
// menu plugins hand out, and `close`.

#include "window-shell/plugins/platform_resources.h"

#include "window-shell/core/page/page_limits.h"

namespace yarvo::shell {
namespace {

std::string not_open(ResourceId id) {
  return "resource " + std::to_string(id) + " is not open in this window";
}

}  // namespace

PlatformAnswer platform::resources_close(PlatformCall& call, ResourcesCloseArgs& args) {
  // Since handles are not reused, closing one a second time ends in this error and cannot hit a
  // newer resource.
  if (!handles_of(call.window).close(args.rid)) return Err{not_open(args.rid)};
  return Json(nullptr);
}

PageResources::PageResources() : handles(page_limits::kHandles) {}

// The table is a part of the window's current page, so a handle is looked up among that page's own
// handles and means nothing to another window.
HandleTable<Resource>& handles_of(Window& window) { return window.page().part<PageResources>().handles; }

const void* identity_of(const Resource& resource) {
  // The declared return type gives each alternative the same result type, as std::visit requires.
  // Copies of one shared pointer yield the same address, so they count as one resource.
  return std::visit([](const auto& shared) -> const void* { return shared.get(); }, resource);
}

Result<ResourceId> add_resource(Window& window, Resource resource) {
  // The address is read before the move, since a moved-from shared pointer is empty and would give
  // null.
  const void* identity = identity_of(resource);
  return handles_of(window).open(std::move(resource), identity);
}

Result<Resource> find_resource(Window& window, ResourceId id) {
  const Resource* found = handles_of(window).find(id);
  if (!found) return Err{not_open(id)};
  // Returns a copy, so a menu or item stays alive for the caller even if its handle is closed
  // meanwhile.
  return *found;
}

std::optional<ResourceId> handle_of(Window& window, const Resource& resource) {
  return handles_of(window).handle_of(identity_of(resource));
}

}  // namespace yarvo::shell
