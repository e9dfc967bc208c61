#pragma once

#include <functional>
#include <optional>
#include <string>

namespace yarvo::signin {

// What the sign-in commands and the signed-out watch need of a window. The
// shell binds it to a real window (its cross-thread handle); every call may
// come from any thread and does nothing harmful once the window is gone.
class SigninWindow {
 public:
  virtual ~SigninWindow() = default;

  // The address committed for its web view; nullopt when it has committed
  // nothing yet or the window is gone.
  virtual std::optional<std::string> current_address() = 0;
  // Clears all browsing data of its web view (cookies, storage, caches) and
  // then calls `done` with whether that worked, on whatever thread the
  // window shell finishes on. `done` may never run when the window is gone.
  virtual void clear_website_data(std::function<void(bool cleared)> done) = 0;
  // Starts loading the address; false when the window is gone.
  virtual bool navigate(const std::string& address) = 0;
  // Whether the window still exists.
  virtual bool alive() = 0;
};

}  // namespace yarvo::signin
