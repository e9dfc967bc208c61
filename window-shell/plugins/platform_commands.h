#pragma once

// The platform commands, one file per plugin:
// window-shell/plugins/platform_commands.json names every command and its
// arguments, and the build makes of it a struct of typed arguments, a reader
// and a body declaration for each (window-shell/plugins/platform_command_args.h,
// namespace platform). Each plugin's file defines its bodies, all of one shape:
//
//   PlatformAnswer menu_set_text(PlatformCall& call, MenuSetTextArgs& args);
//
// run_platform_command reads a call's arguments by its row of the table and
// hands them to its body; every command goes that one way.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "window-shell/core/reply.h"
#include "window-shell/engine/app_core.h"
#include "window-shell/engine/window.h"
#include "window-shell/plugins/platform_command_args.h"

namespace yarvo::shell {

// One admitted call of a platform command as its body sees it; its
// arguments come apart, typed.
struct PlatformCall {
  AppCore& core;
  Window& window;
  const std::string& name;  // "plugin:<plugin>|<command>"
  // A body that answers once its work is done (a decode on the image
  // plugin's decoder threads, an emit the pages have yet to run) moves the
  // reply out and returns PlatformAnswer::later().
  Reply& reply;
};

// What a platform body gives back: its answer (a value, a value already
// written as text, bytes, or an error text), or later() when it took the
// call's reply to answer it itself.
class PlatformAnswer {
 public:
  template <class T, class = std::enable_if_t<std::is_constructible_v<Result<Answer>, T&&>>>
  PlatformAnswer(T&& answer) : now_(Result<Answer>(std::forward<T>(answer))) {}
  static PlatformAnswer later() { return PlatformAnswer(); }

  // Answers through the reply, unless the body took it.
  void send(Reply& reply) && {
    if (now_) reply.answer(std::move(*now_));
  }

 private:
  PlatformAnswer() = default;
  std::optional<Result<Answer>> now_;
};

// Puts the app menu, if a page set one, above a window being built.
void show_app_menu(AppCore& core, Window& window);

}  // namespace yarvo::shell
