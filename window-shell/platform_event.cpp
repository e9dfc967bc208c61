// The event plugin: pages listen for the shell's events and emit events among
// themselves.

#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
  std::string event = YARVO_TRY(arg<std::string>(call, "event"));
  if (!valid_event_name(event)) {
    return Err{"invalid event name `" + event +
               "`: only letters, digits and the characters - / : _ are allowed"};
  }
  return event;
}

// The shell keeps what it admitted: from here on the window's page hears
// this event, until it unlistens or another page commits. `page` is the id
// the page API drew for its page; the deliveries carry it back.
Result<Json> event_listen(AppCore& core, Window& window, const CommandCall& call) {
  const std::string event = YARVO_TRY(event_name(call));
  const std::optional<std::string> page = YARVO_TRY(opt_arg<std::string>(call, "page"));
  const std::uint64_t id = core.next_listener_id();
  Completions dropped;
  auto admitted = window.page().listen(event, id, page.value_or(""), dropped);
  run_all(dropped);
  YARVO_TRY(admitted);
  return Json(id);
}

Result<Json> event_unlisten(AppCore&, Window& window, const CommandCall& call) {
  const std::string event = YARVO_TRY(event_name(call));
  const std::uint64_t id = YARVO_TRY(arg<std::uint64_t>(call, "eventId"));
  window.page().unlisten(event, id);
  return Json(nullptr);
}

// An event a page emits, to every window or to one by label.
struct PageEmit {
  std::optional<std::string> label;
  std::string event;
  OrderedJson payload;
};

Result<PageEmit> page_emit(const CommandCall& call, bool to_one) {
  std::optional<Json> target;
  if (to_one) {
    std::optional<Json> given = YARVO_TRY(opt_arg<Json>(call, "target"));
    target = given.value_or(nullptr);
  }
  std::string event = YARVO_TRY(event_name(call));
  std::optional<Json> payload = YARVO_TRY(opt_arg<Json>(call, "payload"));
  PageEmit emit{std::nullopt, std::move(event), OrderedJson(payload.value_or(nullptr))};
  if (!to_one) return emit;
  if (target->is_string()) {
    emit.label = target->get<std::string>();
  } else if (target->is_object() && target->contains("label") && (*target)["label"].is_string()) {
    emit.label = (*target)["label"].get<std::string>();
  } else {
    return Err{std::string("emit_to needs a target label")};
  }
  return emit;
}

}  // namespace

void add_event_commands(PlatformTable& table) {
  table.insert({
      {"event|listen", event_listen},
      {"event|unlisten", event_unlisten},
  });
}

// Events a page emits reach the pages' listeners only, the pages that listen
// for them as any other event; no native code listens to them. The emit is
// answered once every page it went to has run it, so that a page emitting in
// a loop keeps pace with the slowest one.
bool run_page_emit(AppCore& core, Window& window, CommandCall& call) {
  const std::string_view key = call.name;
  const bool to_one = key == "plugin:event|emit_to";
  if (!to_one && key != "plugin:event|emit") return false;
  auto emit = page_emit(call, to_one);
  if (!emit) {
    call.reply.reject(emit.error());
    return true;
  }
  // Held until every page has run it: a page that emits faster than the
  // pages run its events is told so, rather than piling them up.
  auto hold = window.page().start_emit(to_compact_json(emit->payload).size());
  if (!hold) {
    call.reply.reject(hold.error());
    return true;
  }
  auto reply = std::make_shared<Reply>(std::move(call.reply));
  auto held = std::make_shared<Page::EmitHold>(std::move(*hold));
  auto ran = [reply, held] { reply->resolve(nullptr); };
  if (emit->label) {
    core.emit_to_then(*emit->label, emit->event, emit->payload, ran);
  } else {
    core.emit_all_then(emit->event, emit->payload, ran);
  }
  return true;
}

}  // namespace yarvo::shell
