// The event plugin: pages listen for the shell's events and emit events among
// themselves.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "window-shell/plugins/platform_commands.h"

namespace yarvo::shell {
namespace {

Result<Unit> check_event_name(const std::string& name) {
  const bool valid = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
  if (!valid) {
    return Err{"invalid event name `" + name +
               "`: only letters, digits and the characters - / : _ are allowed"};
  }
  return Unit{};
}

// Events a page emits reach the pages' listeners only, the pages that listen
// for them as any other event; no native code listens to them. The emit is
// answered once every page it went to has run it, so that a page emitting in
// a loop keeps pace with the slowest one.
PlatformAnswer emit_to_pages(PlatformCall& call, std::optional<std::string> label, const std::string& event,
                             const std::optional<Json>& payload) {
  const OrderedJson ordered(payload.value_or(nullptr));
  // Held until every page has run it: a page that emits faster than the
  // pages run its events is told so, rather than piling them up.
  auto hold = YARVO_TRY(call.window.page().start_emit(to_compact_json(ordered).size()));
  auto reply = std::make_shared<Reply>(std::move(call.reply));
  auto held = std::make_shared<Page::EmitHold>(std::move(hold));
  auto ran = [reply, held] { reply->resolve(nullptr); };
  if (label) {
    call.core.emit_to_then(*label, event, ordered, ran);
  } else {
    call.core.emit_all_then(event, ordered, ran);
  }
  return PlatformAnswer::later();
}

}  // namespace

namespace platform {

// The shell keeps what it admitted: from here on the window's page hears
// this event, until it unlistens or another page commits. `page` is the id
// the page API drew for its page; the deliveries carry it back.
PlatformAnswer event_listen(PlatformCall& call, EventListenArgs& args) {
  YARVO_TRY(check_event_name(args.event));
  const std::optional<std::string> page = YARVO_TRY(std::move(args.page));
  const std::uint64_t id = call.core.next_listener_id();
  Completions dropped;
  auto admitted = call.window.page().listen(args.event, id, page.value_or(""), dropped);
  run_all(dropped);
  YARVO_TRY(admitted);
  return Json(id);
}

PlatformAnswer event_unlisten(PlatformCall& call, EventUnlistenArgs& args) {
  YARVO_TRY(check_event_name(args.event));
  const std::uint64_t id = YARVO_TRY(std::move(args.eventId));
  call.window.page().unlisten(args.event, id);
  return Json(nullptr);
}

PlatformAnswer event_emit(PlatformCall& call, EventEmitArgs& args) {
  YARVO_TRY(check_event_name(args.event));
  return emit_to_pages(call, std::nullopt, args.event, args.payload);
}

// To one window, by a target that is its label or {label}.
PlatformAnswer event_emit_to(PlatformCall& call, EventEmitToArgs& args) {
  YARVO_TRY(check_event_name(args.event));
  const Json target = args.target.value_or(nullptr);
  if (target.is_string()) return emit_to_pages(call, target.get<std::string>(), args.event, args.payload);
  if (target.is_object() && target.contains("label") && target["label"].is_string()) {
    return emit_to_pages(call, target["label"].get<std::string>(), args.event, args.payload);
  }
  return Err{std::string("emit_to needs a target label")};
}

}  // namespace platform
}  // namespace yarvo::shell
