#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace yarvo {

// State held behind a mutex that becomes poisoned when an exception leaves a
// critical section, so that later users can answer "busy" (or "state
// poisoned") instead of working on half-changed state.
//
//   Guarded<Sessions> sessions;
//   auto held = sessions.lock();
//   if (!held) return Err{"busy"};
//   held->table.emplace(...);
template <class T>
class Guarded {
 public:
  class Held {
   public:
    Held(Held&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_entry_(other.exceptions_at_entry_) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held& operator=(Held&&) = delete;
    ~Held() {
      if (owner_ && std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_ = true;
    }

    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Held(Guarded& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Waits for the lock; empty when the state is poisoned.
  std::optional<Held> lock() {
    Held held(*this);
    if (poisoned_) return std::nullopt;
    return std::optional<Held>(std::move(held));
  }

  bool poisoned() const {
    std::lock_guard guard(mutex_);
    return poisoned_;
  }

  // For tests and for recovering a state on purpose.
  void poison() {
    std::lock_guard guard(mutex_);
    poisoned_ = true;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_;
};

}  // namespace yarvo
