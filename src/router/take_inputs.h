#pragma once

// The part of routing that needs no window: the state and the page
// arguments of one call, in the order the command table gives.

#include <memory>

#include "src/config/command_table.h"
#include "src/router/bindings.h"
#include "support/result.h"
#include "window-shell/call_args.h"
#include "window-shell/state_registry.h"

namespace yarvo::router {

struct CallInputs {
  std::shared_ptr<void> state;
  TakenArgs args;
};

// The text for a caller that is not a window's own web view.
inline constexpr std::string_view kNotAWindowCaller = "the calling webview is not a window's own webview";

// First the state (when the row takes one), then the calling window (when
// the row needs it), then each page argument in table order; the first that
// fails gives the error that rejects the call.
Result<CallInputs> take_call_inputs(const config::CommandSpec& spec, const Bindings& bindings,
                                    const shell::CallArgs& args, const shell::StateRegistry& states,
                                    bool caller_is_window);

// One page argument by its table kind.
Result<ArgValue> take_page_arg(const config::ArgSpec& arg, const shell::CallArgs& args,
                               std::string_view command);

}  // namespace yarvo::router
