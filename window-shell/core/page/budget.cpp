/*
 * Counts shares against one limit in an atomic counter: take and grow both reserve through add,
 * and a hold subtracts whatever it still has when released.
 */
#include "window-shell/core/page/budget.h"

#include <algorithm>

namespace yarvo::shell {

Budget::Hold& Budget::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::move(other.budget_);
    amount_ = other.amount_;
    other.amount_ = 0;
  }
  return *this;
}

void Budget::Hold::release() {
  if (budget_ && amount_ > 0) budget_->used_.fetch_sub(amount_, std::memory_order_relaxed);
  budget_.reset();
  amount_ = 0;
}

bool Budget::Hold::grow(std::uint64_t more) {
  if (!budget_ || !budget_->add(more)) return false;
  amount_ += more;
  return true;
}

void Budget::Hold::shrink(std::uint64_t less) {
  if (!budget_) return;
  // Capped at what this hold has, so used_ cannot wrap below zero.
  less = std::min(less, amount_);
  budget_->used_.fetch_sub(less, std::memory_order_relaxed);
  amount_ -= less;
}

bool Budget::add(std::uint64_t amount) {
  std::uint64_t used = used_.load(std::memory_order_relaxed);
  do {
    // Subtracting from the limit avoids an overflowing sum: with limit 100 and 90 used, 10 fits
    // (90 > 90 is false) and 11 is refused.
    if (amount > limit_ || used > limit_ - amount) return false;
  } while (!used_.compare_exchange_weak(used, used + amount, std::memory_order_relaxed));
  return true;
}

std::optional<Budget::Hold> Budget::take(std::uint64_t amount) {
  if (!add(amount)) return std::nullopt;
  return Hold(shared_from_this(), amount);
}

}  // namespace yarvo::shell
