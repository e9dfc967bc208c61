#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/signin/signin_window.h"

namespace yarvo::signin::testing {

// A window that records what it was asked to do. It clears at once and
// calls back from the caller's thread, like a window shell that finishes
// quickly.
class FakeWindow : public SigninWindow {
 public:
  std::optional<std::string> current_address() override {
    std::lock_guard lock(mutex_);
    if (!alive_) return std::nullopt;
    return address_;
  }
  void clear_website_data(std::function<void(bool)> done) override {
    {
      std::lock_guard lock(mutex_);
      if (!alive_) return;
      ++clears_;
      if (defer_clears) {
        deferred_.push_back(std::move(done));
        return;
      }
    }
    done(true);
  }
  // Finishes the clears held back by `defer_clears`, reporting `cleared`.
  void finish_clears(bool cleared) {
    std::vector<std::function<void(bool)>> pending;
    {
      std::lock_guard lock(mutex_);
      pending.swap(deferred_);
    }
    for (auto& done : pending) done(cleared);
  }
  bool navigate(const std::string& address) override {
    std::lock_guard lock(mutex_);
    if (!alive_) return false;
    // Navigation after the clear: the reloaded page must not see old cookies.
    navigations_.push_back({address, clears_});
    changed_.notify_all();
    return true;
  }
  bool alive() override {
    std::lock_guard lock(mutex_);
    return alive_;
  }

  void close() {
    std::lock_guard lock(mutex_);
    alive_ = false;
  }
  // What the web view has committed; nothing before its first page.
  void set_address(std::optional<std::string> address) {
    std::lock_guard lock(mutex_);
    address_ = std::move(address);
  }
  int clears() {
    std::lock_guard lock(mutex_);
    return clears_;
  }
  struct Navigation {
    std::string address;
    int clears_before;
  };
  std::vector<Navigation> navigations() {
    std::lock_guard lock(mutex_);
    return navigations_;
  }
  template <class Duration>
  bool wait_for_navigation(std::size_t count, Duration limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return navigations_.size() >= count; });
  }

  bool own_main_page = true;
  bool defer_clears = false;  // hold clears until finish_clears, like a busy window shell

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool alive_ = true;
  std::optional<std::string> address_ = "https://yarvo.example/app/simulation";
  int clears_ = 0;
  std::vector<Navigation> navigations_;
  std::vector<std::function<void(bool)>> deferred_;
};

// A separate handle on a window, as the shell hands one to each command.
class WindowHandle : public SigninWindow {
 public:
  explicit WindowHandle(std::shared_ptr<FakeWindow> window) : window_(std::move(window)) {}
  std::optional<std::string> current_address() override { return window_->current_address(); }
  void clear_website_data(std::function<void(bool)> done) override {
    window_->clear_website_data(std::move(done));
  }
  bool navigate(const std::string& address) override { return window_->navigate(address); }
  bool alive() override { return window_->alive(); }

 private:
  std::shared_ptr<FakeWindow> window_;
};

}  // namespace yarvo::signin::testing
