#pragma once

#include "src/core/splash_watchdog.h"
#include "window-shell/application.h"

namespace yarvo::setup {

// The timers' window requests over the cross-thread handles: the main
// window by its handle, the splash window looked up by label each time, so
// a splash the user already closed is simply not found.
class HandleTimerWindows : public core::TimerWindows {
 public:
  HandleTimerWindows(shell::AppHandle app, shell::WindowHandle main)
      : app_(std::move(app)), main_(std::move(main)) {}
  explicit HandleTimerWindows(shell::WindowHandle main) : main_(std::move(main)) {}

  void evaluate_in_main(const std::string& script) override { main_.evaluate_script(script); }
  void show_main() override { main_.show(); }
  void focus_main() override { main_.focus(); }
  void close_splash() override {
    if (!app_) return;
    if (auto splash = app_->window("splash")) splash->close();
  }

 private:
  std::optional<shell::AppHandle> app_;
  shell::WindowHandle main_;
};

}  // namespace yarvo::setup
