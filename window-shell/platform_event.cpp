// The event plugin: pages listen to and emit events among themselves.

#include <cctype>
#include <cstdint>
#include <string>

#include "window-shell/arguments.h"
#include "window-shell/platform_commands.h"

namespace yarvo::shell {
namespace {

bool valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

Result<std::string> event_name(const CommandCall& call) {
  auto event = arg<std::string>(call, "event");
  if (!event) return event;
  if (!valid_event_name(*event)) {
    return Err{"invalid event name `" + *event +
               "`: only letters, digits and the characters - / : _ are allowed"};
  }
  return event;
}

Result<Json> event_listen(AppCore& core, Window&, const CommandCall& call) {
  auto event = event_name(call);
  if (!event) return Err{event.error()};
  return Json(core.next_listener_id());
}

Result<Json> event_unlisten(AppCore&, Window&, const CommandCall& call) {
  auto event = event_name(call);
  if (!event) return Err{event.error()};
  auto id = arg<std::uint64_t>(call, "eventId");
  if (!id) return Err{id.error()};
  return Json(nullptr);
}

// Events a page emits reach the pages' listeners only; no native code
// listens to them.
Result<Json> event_emit(AppCore& core, Window&, const CommandCall& call) {
  auto event = event_name(call);
  if (!event) return Err{event.error()};
  auto payload = opt_arg<Json>(call, "payload");
  if (!payload) return Err{payload.error()};
  core.emit_all(*event, OrderedJson(payload->value_or(nullptr)));
  return Json(nullptr);
}

Result<Json> event_emit_to(AppCore& core, Window&, const CommandCall& call) {
  auto target = opt_arg<Json>(call, "target");
  if (!target) return Err{target.error()};
  auto event = event_name(call);
  if (!event) return Err{event.error()};
  auto payload = opt_arg<Json>(call, "payload");
  if (!payload) return Err{payload.error()};
  std::string label;
  if (*target && (*target)->is_string()) {
    label = (*target)->get<std::string>();
  } else if (*target && (*target)->is_object() && (*target)->contains("label") &&
             (**target)["label"].is_string()) {
    label = (**target)["label"].get<std::string>();
  } else {
    return Err{std::string("emit_to needs a target label")};
  }
  core.emit_to(label, *event, OrderedJson(payload->value_or(nullptr)));
  return Json(nullptr);
}

}  // namespace

void add_event_commands(PlatformTable& table) {
  table.insert({
      {"event|listen", event_listen},
      {"event|unlisten", event_unlisten},
      {"event|emit", event_emit},
      {"event|emit_to", event_emit_to},
  });
}

}  // namespace yarvo::shell
