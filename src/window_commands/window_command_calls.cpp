#include "src/window_commands/window_command_calls.h"

#include "src/window_commands/app_window.h"
#include "src/window_commands/window_commands.h"
#include "window-shell/arguments.h"

namespace yarvo::window_commands {

Result<Json> call_yarvo_window_ctl(const shell::CommandCall& call) {
  // Every argument is taken whatever the op, so a malformed size fails
  // "close" as well.
  auto op = shell::arg_text(call, "op");
  if (!op) return Err{op.error()};
  auto width = shell::arg_opt_f64(call, "width");
  if (!width) return Err{width.error()};
  auto height = shell::arg_opt_f64(call, "height");
  if (!height) return Err{height.error()};
  return yarvo_window_ctl(call.window, *op, *width, *height);
}

Result<Json> call_yarvo_open_window(const shell::CommandCall& call, std::string_view panel_address) {
  OpenWindowRequest request;
  auto url = shell::arg_text(call, "url");
  if (!url) return Err{url.error()};
  request.url = std::move(*url);
  auto width = shell::arg_opt_f64(call, "width");
  if (!width) return Err{width.error()};
  request.width = *width;
  auto height = shell::arg_opt_f64(call, "height");
  if (!height) return Err{height.error()};
  request.height = *height;
  auto label = shell::arg_opt_text(call, "label");
  if (!label) return Err{label.error()};
  request.label = std::move(*label);
  auto title = shell::arg_opt_text(call, "title");
  if (!title) return Err{title.error()};
  request.title = std::move(*title);
  return yarvo_open_window(call.app, request, panel_address);
}

Result<Json> call_yarvo_open_app_window(const shell::CommandCall& call, std::string_view panel_address) {
  auto url = shell::arg_text(call, "url");
  if (!url) return Err{url.error()};
  return yarvo_open_app_window(*url, panel_address);
}

}  // namespace yarvo::window_commands
