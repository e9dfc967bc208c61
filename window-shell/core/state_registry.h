#pragma once

// Shared states by type: one value per type, registered in the setup hook and
// reached by every command that names it. A type registered twice keeps its
// first value.
//
//   registry.manage<Guarded<DownloadSlot>>();
//   auto slot = registry.state<Guarded<DownloadSlot>>("slot", call.name);
//   if (!slot) return call.reply.reject(slot.error());

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

#include "support/result.h"

namespace yarvo::shell {

class StateRegistry {
 public:
  // Registers `value`; false (and `value` dropped) when T already has one.
  template <class T>
  bool manage_shared(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    return states_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
  }
  template <class T, class... Args>
  bool manage(Args&&... args) {
    return manage_shared<T>(std::make_shared<T>(std::forward<Args>(args)...));
  }

  // The value of T, or the refusal for an unregistered state naming the
  // command's field and the command.
  template <class T>
  Result<std::shared_ptr<T>> state(std::string_view field, std::string_view command) const {
    std::shared_lock lock(mutex_);
    const auto found = states_.find(std::type_index(typeid(T)));
    if (found == states_.end()) return Err{not_managed_text(field, command)};
    return std::static_pointer_cast<T>(found->second);
  }

  template <class T>
  bool has() const {
    std::shared_lock lock(mutex_);
    return states_.count(std::type_index(typeid(T))) != 0;
  }

  static std::string not_managed_text(std::string_view field, std::string_view command);

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace yarvo::shell
