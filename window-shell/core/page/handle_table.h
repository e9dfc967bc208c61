#pragma once

// The handles a page holds for what it made (images, menus, menu items):
// small whole numbers, never given out twice during a run, whichever page
// or window asks, so a stale handle never names a later resource. Each
// resource is open under one handle at most; both ways of looking up take
// constant time. Main thread only, like the page that owns the table.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "support/result.h"

namespace yarvo::shell {

using ResourceId = std::uint32_t;

// The next handle of the run; nothing once all are used up.
std::optional<ResourceId> next_resource_id();

template <class Resource>
class HandleTable {
 public:
  explicit HandleTable(std::size_t limit) : limit_(limit) {}

  std::size_t size() const { return open_.size(); }
  std::size_t limit() const { return limit_; }
  // How many more handles the page may open.
  std::size_t room() const { return limit_ - open_.size(); }

  // Opens a handle for a resource that has none; `identity` tells one
  // resource from another (the address of the object it shares).
  Result<ResourceId> open(Resource resource, const void* identity) {
    if (open_.size() >= limit_) {
      return Err{"this page holds " + std::to_string(limit_) + " resource handles, as many as a page may"};
    }
    const std::optional<ResourceId> id = next_resource_id();
    if (!id) return Err{std::string("no resource handles are left")};
    open_.emplace(*id, Entry{std::move(resource), identity});
    by_identity_.emplace(identity, *id);
    return *id;
  }

  // The handle the resource is open under, else a new one.
  Result<ResourceId> handle_for(const Resource& resource, const void* identity) {
    if (auto found = by_identity_.find(identity); found != by_identity_.end()) return found->second;
    return open(resource, identity);
  }

  const Resource* find(ResourceId id) const {
    const auto found = open_.find(id);
    return found == open_.end() ? nullptr : &found->second.resource;
  }

  std::optional<ResourceId> handle_of(const void* identity) const {
    const auto found = by_identity_.find(identity);
    if (found == by_identity_.end()) return std::nullopt;
    return found->second;
  }

  // False when the handle is not open here.
  bool close(ResourceId id) {
    const auto found = open_.find(id);
    if (found == open_.end()) return false;
    by_identity_.erase(found->second.identity);
    open_.erase(found);
    return true;
  }

 private:
  struct Entry {
    Resource resource;
    const void* identity;
  };
  std::size_t limit_;
  std::unordered_map<ResourceId, Entry> open_;
  std::unordered_map<const void*, ResourceId> by_identity_;
};

}  // namespace yarvo::shell
