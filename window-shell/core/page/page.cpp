/*
 * Keeps a page's listens, emit budgets and parts in step until it closes. Completions freed by
 * listen and close go back to the caller to run; only the destructor runs them itself.
 */
#include "window-shell/core/page/page.h"

#include "window-shell/core/page/page_limits.h"

namespace yarvo::shell {

Page::Page(std::uint64_t serial)
    : serial_(serial),
      emits_(Budget::create(page_limits::kEmitsOnTheirWay)),
      emit_bytes_(Budget::create(page_limits::kEmitBytesOnTheirWay)) {}

Page::~Page() {
  if (closed_) return;
  Completions freed = close();
  run_all(freed);
}

Result<Unit> Page::listen(const std::string& event, std::uint64_t id, const std::string& api_id,
                          Completions& dropped) {
  if (api_id != api_id_) {
    listens_.clear();
    listen_count_ = 0;
    for (auto& ran : events_.drop_queued()) dropped.push_back(std::move(ran));
    api_id_ = api_id;
  }
  if (listen_count_ >= page_limits::kListens) {
    return Err{"this page listens " + std::to_string(page_limits::kListens) +
               " times already, as often as a page may; unlisten first"};
  }
  // An id already held for this event is not counted again, so listen_count_ stays the sum of the
  // sets' sizes.
  if (listens_[event].insert(id).second) ++listen_count_;
  return Unit{};
}

void Page::unlisten(const std::string& event, std::uint64_t id) {
  const auto found = listens_.find(event);
  if (found == listens_.end() || found->second.erase(id) == 0) return;
  --listen_count_;
  // listens() only looks for the key, so an empty set left behind would still count as listening.
  if (found->second.empty()) listens_.erase(found);
}

Result<Page::EmitHold> Page::start_emit(std::uint64_t payload_bytes) {
  auto count = emits_->take(1);
  if (!count) {
    return Err{"this page has " + std::to_string(page_limits::kEmitsOnTheirWay) +
               " events of its own on their way, as many as a page may"};
  }
  auto bytes = emit_bytes_->take(payload_bytes);
  // Returning here destroys `count`, which gives its 1 back, so a refused emit uses up neither
  // budget.
  if (!bytes) {
    return Err{"the events of this page on their way would hold more than " +
               std::to_string(page_limits::kEmitBytesOnTheirWay >> 20) + " MiB"};
  }
  return EmitHold{std::move(*count), std::move(*bytes)};
}

Completions Page::close() {
  if (closed_) return {};
  // Set first, so a part's destructor that calls close() again returns at once.
  closed_ = true;
  // Last made first: a part may refer to one made before it.
  while (!parts_.empty()) {
    // Taken off the list before it is destroyed, so find_part no longer returns a part that is
    // going.
    auto last = std::move(parts_.back().second);
    parts_.pop_back();
    last.reset();
  }
  listens_.clear();
  listen_count_ = 0;
  return events_.drop_all();
}

}  // namespace yarvo::shell
