#pragma once

// What a person at the desktop has, for the main-road test: a fresh profile,
// the windows of a process as the X server sees them, a keyboard and
// screenshots.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/result.h"

namespace yarvo::desktop {

// An X server of the test's own. Other tests show windows on the shared
// display at the same time, and with no window manager a window that comes
// up takes the keyboard focus: typed keys would land in another test.
// Start it before any thread and make it the process's DISPLAY.
class PrivateDisplay {
 public:
  static Result<std::unique_ptr<PrivateDisplay>> start();
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  const std::string& name() const { return name_; }  // ":<number>"

 private:
  PrivateDisplay() = default;
  static Result<std::unique_ptr<PrivateDisplay>> start_once();
  pid_t pid_ = -1;
  std::string name_;
};

struct Window {
  std::string id;
  int width = 0, height = 0;
};

// The mapped top-level windows that carry this process id.
std::vector<Window> visible_windows(pid_t pid);
// Waits for one whose size passes `fits`.
std::optional<Window> wait_for_window(pid_t pid, const std::function<bool(const Window&)>& fits,
                                      std::chrono::milliseconds limit);

// Keyboard input through the X test extension to the focused window.
void focus(const Window& window);
void type_text(const std::string& text);
void press_key(const std::string& key_name);
// A click of the first button at a point of the window (its own coordinates).
void click(const Window& window, int x, int y);

// Raises the window and saves its contents as <artifacts>/<name>.png once it
// shows more than one colour (a painted page), or as it is at the limit.
struct Screenshot {
  std::filesystem::path path;
  bool painted = false;
};
Screenshot screenshot(const Window& window, const std::string& name, std::chrono::milliseconds limit);

// Ids of the running processes that `parent` started from this executable.
std::vector<pid_t> children_running(pid_t parent, const std::string& executable);

}  // namespace yarvo::desktop
