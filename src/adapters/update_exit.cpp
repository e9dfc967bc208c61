#include "src/adapters/update_exit.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace yarvo::adapters {

bool WindowShellExit::request_exit(int code) {
  app_.exit(code);
  return true;
}

void WindowShellExit::end_process(int code) {
  (void)std::fflush(nullptr);
  std::_Exit(code);
}

void WindowShellExit::sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

update::UpdateApp& process_update_app(const shell::AppHandle& app) {
  // One application runs per process (its loop ends the process), so the
  // first caller's handle is the one; never freed, as the detached exit
  // thread may use it up to the last moment.
  static std::once_flag once;
  static update::UpdateApp* value = nullptr;
  std::call_once(once, [&app] {
    auto* exit = new WindowShellExit(app);
    value = new update::UpdateApp{app.events(), *exit};
  });
  return *value;
}

}  // namespace yarvo::adapters
