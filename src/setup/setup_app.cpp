#include "src/setup/setup_app.h"

#include <cstring>
#include <iostream>
#include <system_error>
#include <thread>

#include "embedded/desktop_bridge_js.h"
#include "embedded/offline_page_html.h"
#include "embedded/signin_wall_js.h"
#include "shared-signin/src/flows.h"
#include "src/adapters/signin_glue.h"
#include "src/config/build_settings.h"
#include "src/core/boot_language.h"
#include "src/core/setup_rules.h"
#include "src/core/shell_flags.h"
#include "src/core/splash_watchdog.h"
#include "src/core/start_address.h"
#include "src/setup/family_states.h"
#include "src/setup/permissions.h"
#include "src/setup/timer_windows.h"
#include "src/signin/watch.h"
#include "window-shell/engine/window.h"

namespace yarvo::setup {
namespace {

template <class F>
void start_detached(F body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& error) {
    shell::fatal_exit(std::string("failed to spawn thread: ") + error.what());
  }
}

// What the main window shows when its page failed to load or never came:
// a page of the shell's own at the start address, where the sign-in wall
// draws its offline notice and "check again" loads the start address anew.
// Nothing of the service runs in it.
shell::OwnPage offline_page(const std::string& start_address) {
  return {std::string(embedded::offline_page_html), start_address};
}

shell::WindowOptions splash_options(const SetupCapture& capture, const std::string& boot_language) {
  shell::WindowOptions options;
  options.label = "splash";
  options.content = shell::WindowContent::local("splash.html");
  options.title = capture.shell_title;
  options.inner_size = {640, 400};
  options.resizable = false;
  options.decorations = false;
  options.keep_above = true;
  options.skip_taskbar = true;
  options.centered = true;
  options.background = shell::Rgba{0, 0, 0, 255};
  options.init_scripts = {core::splash_init_script(boot_language)};
  return options;
}

shell::WindowOptions main_options(const SetupCapture& capture, shell::WindowContent content,
                                  const std::string& boot_language) {
  shell::WindowOptions options;
  options.label = "main";
  options.content = std::move(content);
  options.title = capture.shell_title;
  options.inner_size = {1280, 800};
  options.min_inner_size = shell::Size{480, 360};
  options.maximized = true;
  options.visible = false;
  options.init_scripts = {
      core::main_bridge_init_script(capture.start_address, boot_language, embedded::desktop_bridge_js),
      core::main_wall_init_script(capture.shell_title, embedded::signin_wall_js),
  };
  options.failed_load_page = offline_page(capture.start_address);
  // A later page that stalls is given no more time than the first one had.
  options.commit_time_limit = core::kFirstPageLimit;
  return options;
}

}  // namespace

Result<Unit> setup_app(const shell::AppHandle& app, const SetupCapture& capture) {
  const std::string_view panel = config::kPanelAddress;
  core::ShellFlags& flags = core::shell_flags();

  shell::StateRegistry& states = app.states();
  register_download_slots(states);
  register_system_monitor_state(states, panel);
  register_terminal_state(states, panel);
  register_game_state(states);

  // Blocks the loop for as long as the hand-off takes; no window exists yet.
  const signin::StartOutcome signin_start =
      signin::start_shared_signin(capture.start_address, flags.signed_out_baseline);
  const std::string& first_address = signin_start.first_address;

  shell::WindowContent content = shell::WindowContent::local("index.html");
  switch (core::classify_first_address(first_address)) {
    case core::FirstContent::RemotePage:
      content = shell::WindowContent::remote(first_address);
      break;
    case core::FirstContent::LocalPlaceholder:
      break;
    case core::FirstContent::Invalid:
      shell::fatal_exit("invalid start address");
  }

  const std::string boot_language = core::boot_language();

  // Without a splash the watchdog finds none by label; the shell goes on.
  (void)app.build_window(splash_options(capture, boot_language));

  shell::Window* built =
      YARVO_TRY(app.build_window(main_options(capture, std::move(content), boot_language)));
  shell::Window& main_window = *built;
  const shell::WindowHandle main_handle = main_window.handle();

  attach_main_window_permissions(main_window, capture.start_address);

  if (signin::shared_signin_enabled()) {
    auto watched = std::make_shared<adapters::HandleSigninWindow>(main_handle);
    const signin::SigninBindings& bindings = adapters::shell_signin_bindings();
    main_window.add_event_listener(
        [watched, start = capture.start_address, &bindings](const shell::WindowEvent& event) {
          if (event.kind == shell::WindowEvent::Kind::Focused) {
            signin::focus_signin_check(event.focused, watched, start, bindings);
          }
        });
    start_detached([watched, start = capture.start_address, &bindings] {
      signin::signout_watcher(watched, start, bindings);
    });
  }

  start_detached([app, main_handle, page = offline_page(capture.start_address), &flags] {
    HandleTimerWindows windows(app, main_handle, page);
    core::splash_watchdog(flags, core::real_timer_clock(), windows, std::cerr);
  });
  start_detached([main_handle, page = offline_page(capture.start_address), &flags] {
    HandleTimerWindows windows(main_handle, page);
    core::gate_fallback_timer(flags, core::real_timer_clock(), windows);
  });
  return Unit{};
}

}  // namespace yarvo::setup
