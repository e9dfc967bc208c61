#pragma once

#include "src/core/splash_watchdog.h"
#include "window-shell/engine/application.h"

namespace yarvo::setup {

// The timers' window requests over the cross-thread handles: the main
// window by its handle, the splash window looked up by label each time, so
// a splash the user already closed is simply not found.
class HandleTimerWindows : public core::TimerWindows {
 public:
  HandleTimerWindows(shell::AppHandle app, shell::WindowHandle main, shell::OwnPage offline_page)
      : app_(std::move(app)), main_(std::move(main)), offline_page_(std::move(offline_page)) {}
  HandleTimerWindows(shell::WindowHandle main, shell::OwnPage offline_page)
      : main_(std::move(main)), offline_page_(std::move(offline_page)) {}

  void raise_offline_wall() override { (void)main_.show_page(offline_page_); }
  void show_main() override { main_.show(); }
  void focus_main() override { main_.focus(); }
  void close_splash() override {
    if (!app_) return;
    if (auto splash = app_->window("splash")) splash->close();
  }

 private:
  std::optional<shell::AppHandle> app_;
  shell::WindowHandle main_;
  shell::OwnPage offline_page_;
};

}  // namespace yarvo::setup
