/*
 * Hands out 1, 2, 3 and so on from one process-wide counter, which stops at the type's maximum
 * instead of wrapping round.
 */
#include <atomic>
#include <limits>

#include "window-shell/core/page/handle_table.h"

namespace yarvo::shell {

std::optional<ResourceId> next_resource_id() {
  static std::atomic<ResourceId> last{0};
  ResourceId id = last.load(std::memory_order_relaxed);
  do {
    if (id == std::numeric_limits<ResourceId>::max()) return std::nullopt;
  } while (!last.compare_exchange_weak(id, id + 1, std::memory_order_relaxed));
  return id + 1;
}

}  // namespace yarvo::shell
