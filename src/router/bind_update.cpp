// The shell's self-update: the page streams an installer into the update
// slot, the shell starts it and ends itself shortly after. No panel guard:
// the access table decides which pages may call these.

#include <memory>

#include "src/adapters/update_exit.h"
#include "src/router/bindings.h"
#include "src/update/update.h"
#include "window-shell/engine/application.h"

namespace yarvo::router {

void bind_update(Bindings& b) {
  using update::UpdateSlot;
  b.bind<cmd::YarvoUpdateBegin>([](UpdateSlot& slot, const cmd::YarvoUpdateBeginArgs& args) {
    return update::yarvo_update_begin(slot, args.filename, args.total);
  });
  b.bind<cmd::YarvoUpdateChunk>(
      [](UpdateSlot& slot, shell::CommandCall& call, const cmd::YarvoUpdateChunkArgs& args) -> Result<Json> {
        // Answered once the chunk's progress event has run in the windows: the
        // body takes the call's reply, and what it returns here goes nowhere.
        auto reply = std::make_shared<shell::Reply>(std::move(call.reply));
        update::yarvo_update_chunk(slot, adapters::process_update_app(call.app), args.data,
                                   [reply](Result<Json> answer) { reply->answer(std::move(answer)); });
        return Json(nullptr);
      });
  b.bind<cmd::YarvoUpdateInstall>([](UpdateSlot& slot, shell::CommandCall& call) {
    return update::yarvo_update_install(slot, adapters::process_update_app(call.app));
  });
}

}  // namespace yarvo::router
