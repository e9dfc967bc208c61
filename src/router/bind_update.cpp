// The shell's self-update: the page streams an installer into the update
// slot, the shell starts it and ends itself shortly after. No panel guard:
// the access table decides which pages may call these.

#include <memory>

#include "src/router/bindings.h"
#include "src/router/update_exit.h"
#include "src/update/update.h"
#include "window-shell/application.h"

namespace yarvo::router {

void bind_update(Bindings& b) {
  using update::UpdateSlot;
  b.state_type<UpdateSlot>(config::StateId::UpdateDownload);
  b.bind("yarvo_update_begin", [](Invocation& in) {
    return update::yarvo_update_begin(in.state_as<UpdateSlot>(), in.args.text("filename"),
                                      in.args.optional<std::uint64_t>("total"));
  });
  b.bind("yarvo_update_chunk", [](Invocation& in) -> Result<Json> {
    // Answered once the chunk's progress event has run in the windows: the
    // body takes the call's reply, and what it returns here goes nowhere.
    auto reply = std::make_shared<shell::Reply>(std::move(in.call.reply));
    update::yarvo_update_chunk(in.state_as<UpdateSlot>(), process_update_app(in.call.app),
                               in.args.text("data"),
                               [reply](Result<Json> answer) { reply->answer(std::move(answer)); });
    return Json(nullptr);
  });
  b.bind("yarvo_update_install", [](Invocation& in) {
    return update::yarvo_update_install(in.state_as<UpdateSlot>(), process_update_app(in.call.app));
  });
}

}  // namespace yarvo::router
