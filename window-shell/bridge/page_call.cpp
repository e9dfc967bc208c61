/*
 * Takes one decoded call through its checks in a fixed order, then hands it to the platform
 * commands or the router. Each failed step answers on the channel and returns, so the arguments of
 * a refused call are not read.
 */
#include "window-shell/bridge/page_call.h"

#include <openssl/crypto.h>

namespace yarvo::shell {
namespace {

// CRYPTO_memcmp takes the same time wherever the bytes differ, but it needs equal lengths, so the
// sizes are compared first.
bool same_key(const std::optional<std::string>& given, std::string_view expected) {
  return given && given->size() == expected.size() &&
         CRYPTO_memcmp(given->data(), expected.data(), expected.size()) == 0;
}

}  // namespace

void route_page_call(PageCall call, CallingWindow caller, const std::shared_ptr<ReplyChannel>& channel,
                     const CallRoutes& routes) {
  // A request without the invoke key of this run comes from something other
  // than our page API (a sub-frame, a script that found the handler): it
  // learns nothing, not even whether the command exists.
  if (!same_key(call.key, routes.invoke_key)) {
    channel->answer(Reply::error_envelope("invalid invoke key"));
    return;
  }
  if (!call.name) {
    channel->answer(Reply::error_envelope("invalid command name"));
    return;
  }
  const std::string& name = *call.name;

  std::optional<Url> page;
  // If no Url comes of the address, a remote caller goes on with a null page, which matches no
  // entry, so check_access refuses it.
  if (caller.committed_url && !caller.local_page) page = parse_url(*caller.committed_url);
  const CallSite site{.key = name,
                      .window_label = caller.label,
                      .webview_label = caller.label,
                      .local_page = caller.local_page,
                      .page = page ? &*page : nullptr};
  if (auto refusal = check_access(routes.access, site)) {
    channel->answer(Reply::error_envelope(*refusal));
    return;
  }

  auto args = call.read_args();
  if (!args) {
    channel->answer(Reply::error_envelope(args.error()));
    return;
  }

  // The label may be moved only now: site holds views of it until check_access has returned.
  CommandCall command{.name = name,
                      .args = std::move(args).value(),
                      .window_label = std::move(caller.label),
                      .page_url = std::move(caller.committed_url),
                      .local_page = caller.local_page,
                      .window = std::move(caller.window),
                      .app = routes.app,
                      .reply = Reply(channel, name)};
  if (name.starts_with(kPluginPrefix)) {
    routes.platform(std::move(command));
    return;
  }
  // An empty invoke function counts as knowing no command and ends in the same refusal.
  if (!routes.invoke || !routes.invoke(std::move(command))) {
    channel->answer(Reply::error_envelope("Command " + name + " not found"));
  }
}

}  // namespace yarvo::shell
