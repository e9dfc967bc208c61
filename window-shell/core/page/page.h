#pragma once

// What one committed page has made, owned by the window that shows it: its
// admitted listens, its events on their way to the engine, and the parts
// that the plugins keep for it (handles, menus on show, popups). When the
// next page commits, or the window goes, the page closes in one place:
// its parts go, last made first, and every event it still waited for
// counts as run. Nothing here knows GTK or the engine. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "support/result.h"
#include "window-shell/core/page/budget.h"
#include "window-shell/core/page/event_scheduler.h"

namespace yarvo::shell {

class Page {
 public:
  // `serial` tells this page from every other page of the run.
  explicit Page(std::uint64_t serial);
  // Closes the page if nobody did, and runs what that freed.
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  std::uint64_t serial() const { return serial_; }
  bool closed() const { return closed_; }

  // The id the page's API drew for itself, which every delivery names.
  const std::string& api_id() const { return api_id_; }

  // Admits a listen. Calls arrive in the order the page made them, so a
  // listen with another page API's id than the earlier ones comes from a
  // page that came later: the earlier listens, and the events queued for
  // them, go (their completions into `dropped`).
  Result<Unit> listen(const std::string& event, std::uint64_t id, const std::string& api_id,
                      Completions& dropped);
  void unlisten(const std::string& event, std::uint64_t id);
  bool listens(const std::string& event) const { return listens_.count(event) != 0; }
  std::size_t listen_count() const { return listen_count_; }

  EventScheduler& events() { return events_; }

  // A hold on the page's budget of its own emits on their way: kept until
  // every page the emit went to has run it.
  struct EmitHold {
    Budget::Hold count;
    Budget::Hold bytes;
  };
  Result<EmitHold> start_emit(std::uint64_t payload_bytes);

  // The part of type T that a plugin keeps for this page, made from `args`
  // on first use.
  template <class T, class... Args>
  T& part(Args&&... args) {
    if (T* found = find_part<T>()) return *found;
    auto holder = std::make_unique<Holder<T>>(std::forward<Args>(args)...);
    T& value = holder->value;
    parts_.push_back({std::type_index(typeid(T)), std::move(holder)});
    return value;
  }
  template <class T>
  T* find_part() {
    for (auto& [type, holder] : parts_) {
      if (type == std::type_index(typeid(T))) return &static_cast<Holder<T>*>(holder.get())->value;
    }
    return nullptr;
  }

  // The page goes: its parts are destroyed, last made first, its listens
  // forgotten, and the completions of every event it held, queued or in
  // the engine, are returned. Run them once nothing refers to the page.
  Completions close();

 private:
  struct HolderBase {
    virtual ~HolderBase() = default;
  };
  template <class T>
  struct Holder : HolderBase {
    template <class... Args>
    explicit Holder(Args&&... args) : value(std::forward<Args>(args)...) {}
    T value;
  };

  std::uint64_t serial_;
  bool closed_ = false;
  std::string api_id_;
  std::unordered_map<std::string, std::unordered_set<std::uint64_t>> listens_;
  std::size_t listen_count_ = 0;
  EventScheduler events_;
  std::shared_ptr<Budget> emits_;
  std::shared_ptr<Budget> emit_bytes_;
  std::vector<std::pair<std::type_index, std::unique_ptr<HolderBase>>> parts_;
};

}  // namespace yarvo::shell
