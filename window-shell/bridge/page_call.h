#pragma once

// What the bridge does with one page call once the engine's message is read:
// the invoke key, the command name, the access check, the arguments, then the
// platform commands or the router. Nothing here knows the engine; the bridge
// decodes the message into a PageCall and hands it on.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"
#include "window-shell/core/access/access_table.h"
#include "window-shell/core/call_args.h"
#include "window-shell/core/reply.h"
#include "window-shell/engine/application.h"

namespace yarvo::shell {

// One call as the page API posted it.
struct PageCall {
  std::optional<std::string> key;
  std::optional<std::string> name;
  // Reads the arguments out of the message; run at most once, before
  // route_page_call returns, and only for a call that passed the checks.
  std::function<Result<CallArgs>()> read_args;
};

// The window that called, as it stands when the message arrives. Its one
// web view carries the window's label.
struct CallingWindow {
  std::string label;
  // The address committed for its web view: while a navigation is only
  // provisional, the page on show is still the one calling.
  std::optional<std::string> committed_url;
  bool local_page = false;  // served from our own asset scheme
  WindowHandle window = {};
};

// Where the admitted calls go.
struct CallRoutes {
  std::string_view invoke_key;
  const AccessTable& access;
  AppHandle app;
  std::function<void(CommandCall)> platform;  // "plugin:<plugin>|<command>"
  // Every other name; false for a name it does not know.
  const std::function<bool(CommandCall)>& invoke;
};

// Answers every refusal through `channel` with its error envelope; an
// admitted call goes on with a Reply on the same channel.
void route_page_call(PageCall call, CallingWindow caller, const std::shared_ptr<ReplyChannel>& channel,
                     const CallRoutes& routes);

}  // namespace yarvo::shell
