#pragma once

// An amount that a page may hold at most (bytes of decoded images, events
// on their way, ...), taken in holds that give their share back when they
// go. A hold may outlive the page that took it (a decode still running on a
// worker); the budget lives as long as its last hold. Any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace yarvo::shell {

class Budget : public std::enable_shared_from_this<Budget> {
 public:
  // A share of the budget, given back when the hold goes.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept : budget_(std::move(other.budget_)), amount_(other.amount_) {
      other.amount_ = 0;
    }
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { release(); }

    std::uint64_t amount() const { return amount_; }
    // Takes `more` of the same budget into this hold; false, and nothing
    // taken, when that would pass the limit (or the hold has no budget).
    bool grow(std::uint64_t more);
    // Gives `less` of this hold back.
    void shrink(std::uint64_t less);

   private:
    friend class Budget;
    Hold(std::shared_ptr<Budget> budget, std::uint64_t amount)
        : budget_(std::move(budget)), amount_(amount) {}
    void release();
    std::shared_ptr<Budget> budget_;
    std::uint64_t amount_ = 0;
  };

  static std::shared_ptr<Budget> create(std::uint64_t limit) {
    return std::shared_ptr<Budget>(new Budget(limit));
  }

  // A hold of `amount`, or nothing when that much more would pass the limit.
  std::optional<Hold> take(std::uint64_t amount);
  std::uint64_t used() const { return used_.load(std::memory_order_relaxed); }
  std::uint64_t room() const { return limit_ - used(); }
  std::uint64_t limit() const { return limit_; }

 private:
  explicit Budget(std::uint64_t limit) : limit_(limit) {}
  bool add(std::uint64_t amount);
  const std::uint64_t limit_;
  std::atomic<std::uint64_t> used_{0};
};

}  // namespace yarvo::shell
