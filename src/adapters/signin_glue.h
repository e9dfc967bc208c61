#pragma once

// The sign-in family's view of a real window, and the one set of bindings
// it shares with the shell (flags, Panel address, the own-page guard).

#include <memory>
#include <string>

#include "src/signin/signin.h"
#include "window-shell/engine/application.h"

namespace yarvo::adapters {

class HandleSigninWindow : public signin::SigninWindow {
 public:
  explicit HandleSigninWindow(shell::WindowHandle window) : window_(std::move(window)) {}

  const std::string& label() const { return window_.label(); }
  std::optional<std::string> current_address() override { return window_.current_url(); }
  void clear_website_data(std::function<void(bool)> done) override {
    window_.clear_website_data(std::move(done));
  }
  bool navigate(const std::string& address) override { return window_.load(address); }
  bool alive() override { return window_.alive(); }

 private:
  shell::WindowHandle window_;
};

// Built once, on first use.
const signin::SigninBindings& shell_signin_bindings();

}  // namespace yarvo::adapters
