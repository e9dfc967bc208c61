// The app-store install bridge's commands, called by the injected bridge
// script of the Brevak page.

#include "src/brevak/brevak.h"
#include "src/router/bindings.h"

namespace yarvo::router {

void bind_brevak(Bindings& b) {
  using brevak::BrevakSlot;
  b.state_type<BrevakSlot>(config::StateId::BrevakDownload);
  b.bind("yarvo_brevak_begin", [](Invocation& in) {
    return brevak::yarvo_brevak_begin(in.state_as<BrevakSlot>(), in.args.text("filename"),
                                      in.args.optional<std::uint64_t>("total"));
  });
  b.bind("yarvo_brevak_chunk", [](Invocation& in) {
    return brevak::yarvo_brevak_chunk(in.state_as<BrevakSlot>(), in.args.text("data"));
  });
  b.bind("yarvo_brevak_cancel",
         [](Invocation& in) { return brevak::yarvo_brevak_cancel(in.state_as<BrevakSlot>()); });
  b.bind("yarvo_brevak_launch",
         [](Invocation& in) { return brevak::yarvo_brevak_launch(in.args.text("path")); });
  // The router runs both rows below on the blocking pool: the copy into
  // ~/Applications, the package tool and the folder listing may all be slow.
  b.bind("yarvo_brevak_install", [](Invocation& in) {
    return brevak::yarvo_brevak_install(in.state_as<BrevakSlot>(), in.args.opt_text("kind"));
  });
  b.bind("yarvo_brevak_installed", [](Invocation&) { return brevak::yarvo_brevak_installed(); });
}

}  // namespace yarvo::router
