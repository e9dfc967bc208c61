#include "src/signin/watch.h"

#include <exception>
#include <thread>

#include "shared-signin/src/diagnostics.h"
#include "shared-signin/src/marker.h"
#include "support/url.h"

namespace yarvo::signin {

bool signed_out_elsewhere(const std::shared_ptr<SigninWindow>& main_window, const std::string& start_address,
                          const SigninBindings& bindings) {
  std::int64_t marker = 0;
  try {
    marker = signed_out_marker(bindings.make_context().store_dir);
  } catch (const std::exception&) {
    marker = 0;
  }
  // Load and exchange are two steps: a watcher and a focus check seeing the
  // same new marker may both reset the window, which does no harm.
  if (marker > bindings.signed_out_baseline.load()) {
    bindings.signed_out_baseline.exchange(marker);
    signin_diagnostic("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    bindings.gate_open.store(false);
    if (parse_url(start_address)) {
      reset_window(main_window, start_address);
      return main_window->alive();
    }
    reset_window(main_window, std::nullopt);
  }
  // The window is asked whether it is still there, not what it shows: it
  // has no address at all until its first page commits, however long that
  // takes, and the watch must be running by then.
  return main_window->alive();
}

void signout_watcher(std::shared_ptr<SigninWindow> main_window, std::string start_address,
                     const SigninBindings& bindings, std::chrono::milliseconds period) {
  do {
    std::this_thread::sleep_for(period);
  } while (signed_out_elsewhere(main_window, start_address, bindings));
}

void focus_signin_check(bool focused, const std::shared_ptr<SigninWindow>& main_window,
                        const std::string& start_address, const SigninBindings& bindings) {
  if (focused) (void)signed_out_elsewhere(main_window, start_address, bindings);
}

}  // namespace yarvo::signin
