#include "src/window_commands/window_commands.h"

#include <cmath>
#include <future>
#include <memory>
#include <utility>

#include "embedded/desktop_bridge_js.h"
#include "embedded/window_offline_page_html.h"
#include "src/config/titles.h"
#include "src/core/splash_watchdog.h"
#include "src/window_commands/window_placement.h"
#include "src/window_commands/window_rules.h"
#include "window-shell/engine/window.h"

namespace yarvo::window_commands {
namespace {

shell::Size whole_pixels(LogicalSize size) {
  return {static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height))};
}

void apply(shell::Window& window, WindowOp op, shell::Size size) {
  switch (op) {
    case WindowOp::Size:
      window.set_fullscreen(false);
      window.unmaximize();
      window.set_inner_size(size);
      center_for_inner_size(window, size);
      break;
    case WindowOp::Close:
      window.close();
      break;
    case WindowOp::Front:
      window.show();
      window.focus();
      break;
    case WindowOp::OnTop:
      window.set_keep_above(true);
      break;
    case WindowOp::NotOnTop:
      window.set_keep_above(false);
      break;
    case WindowOp::Framed:
      window.set_decorations(true);
      break;
    case WindowOp::Frameless:
      window.set_decorations(false);
      break;
    case WindowOp::Maximize:
      window.maximize();
      break;
    case WindowOp::Minimize:
      window.minimize();
      break;
    case WindowOp::Fullscreen:
      window.set_fullscreen(true);
      break;
  }
}

// Runs `work` on the main loop and waits for its answer; at once when the
// caller is the main loop itself.
template <class F>
Result<Json> on_main_and_wait(F work) {
  if (shell::TaskPools::on_main_thread()) return work();
  auto answer = std::make_shared<std::promise<Result<Json>>>();
  auto future = answer->get_future();
  shell::TaskPools::on_main_owning([answer, work = std::move(work)]() mutable { answer->set_value(work()); });
  return future.get();
}

}  // namespace

Result<Json> yarvo_window_ctl(const shell::WindowHandle& window, std::string_view op,
                              std::optional<double> width, std::optional<double> height) {
  const auto parsed = parse_window_op(op);
  if (!parsed) return Err{std::string(kUnknownOp)};
  const shell::Size size = whole_pixels(control_size(width, height));
  YARVO_TRY(
      window.run([operation = *parsed, size](shell::Window& target) { apply(target, operation, size); }));
  return Json(nullptr);
}

Result<Json> yarvo_open_window(const shell::AppHandle& app, const cmd::YarvoOpenWindowArgs& request,
                               std::string_view panel_address, std::string_view desktop_bridge) {
  const SameHostAddresses addresses =
      YARVO_TRY(check_same_host(request.url, panel_address, kOpenWindowTexts));

  shell::WindowOptions options;
  options.label = sanitize_window_label(request.label);
  options.content = shell::WindowContent::remote(addresses.target.href());
  options.title = config::default_window_title(request.title);
  options.inner_size = whole_pixels(open_window_size(request.width, request.height));
  options.focused = true;
  options.init_scripts = {opened_window_script(addresses.panel, desktop_bridge)};
  // A load that fails or hangs would leave the window blank, or on the
  // engine's own error page: such a window is given up as the main window's
  // page is, for a notice of the shell's whose "check again" loads this
  // window's address (not the panel's) again.
  options.failed_load_page = shell::OwnPage{
      opened_window_offline_page(embedded::window_offline_page_html, options.title), addresses.target.href()};
  options.commit_time_limit = core::kFirstPageLimit;

  // Looking the label up and building happen in one turn of the main loop,
  // so two calls with the same label cannot both build.
  return on_main_and_wait([app, options = std::move(options)]() mutable -> Result<Json> {
    if (shell::Window* existing = app.find_window(options.label)) {
      existing->show();
      existing->focus();
      return Json(nullptr);
    }
    shell::Window* built = YARVO_TRY(app.build_window(std::move(options)));
    built->focus();
    return Json(nullptr);
  });
}

Result<Json> yarvo_open_window(const shell::AppHandle& app, const cmd::YarvoOpenWindowArgs& request,
                               std::string_view panel_address) {
  return yarvo_open_window(app, request, panel_address, embedded::desktop_bridge_js);
}

}  // namespace yarvo::window_commands
