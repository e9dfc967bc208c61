// The platform commands a page may call as "plugin:<plugin>|<command>",
// after the access check has admitted them. Each plugin the shell serves has
// a file of its own beside this one (platform_<plugin>.cpp) or a folder
// (image/, menu/).

#include "window-shell/plugins/platform_commands.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>

namespace yarvo::shell {
namespace {

using Run = PlatformAnswer (*)(PlatformCall&, CallArgs&);

// A command's arguments by its row of the table, then its body.
template <class Command>
PlatformAnswer run(PlatformCall& call, CallArgs& args) {
  Result<typename Command::Args> taken = Command::read(args);
  if (!taken) return Err{std::move(taken).error()};
  return Command::body(call, *taken);
}

const std::map<std::string_view, Run>& commands() {
  static const auto table = []<class... Command>(std::tuple<Command...>*) {
    return std::map<std::string_view, Run>{{Command::name, &run<Command>}...};
  }(static_cast<platform::Commands*>(nullptr));
  return table;
}

bool served(std::string_view plugin) {
  return std::ranges::find(platform::kServedPlugins, plugin) != platform::kServedPlugins.end();
}

}  // namespace

void run_platform_command(AppCore& core, Window& window, CommandCall call) {
  const std::string_view key = std::string_view(call.name).substr(std::string_view("plugin:").size());
  const auto bar = key.find('|');
  const std::string_view plugin = key.substr(0, bar);
  if (bar == std::string_view::npos || !served(plugin)) {
    call.reply.reject("plugin " + std::string(plugin) + " not found");
    return;
  }
  const auto found = commands().find(call.name);
  if (found == commands().end()) {
    call.reply.reject("Command " + call.name + " not found");
    return;
  }
  PlatformCall platform_call{core, window, call.name, call.reply};
  found->second(platform_call, call.args).send(call.reply);
}

}  // namespace yarvo::shell
