// The app-store install bridge's commands, called by the injected bridge
// script of the Brevak page.

#include "src/brevak/brevak.h"
#include "src/router/bindings.h"

namespace yarvo::router {

void bind_brevak(Bindings& b) {
  using brevak::BrevakSlot;
  b.bind<cmd::YarvoBrevakBegin>([](BrevakSlot& slot, const cmd::YarvoBrevakBeginArgs& args) {
    return brevak::yarvo_brevak_begin(slot, args.filename, args.total);
  });
  b.bind<cmd::YarvoBrevakChunk>([](BrevakSlot& slot, const cmd::YarvoBrevakChunkArgs& args) {
    return brevak::yarvo_brevak_chunk(slot, args.data);
  });
  b.bind<cmd::YarvoBrevakCancel>([](BrevakSlot& slot) { return brevak::yarvo_brevak_cancel(slot); });
  b.bind<cmd::YarvoBrevakLaunch>(
      [](const cmd::YarvoBrevakLaunchArgs& args) { return brevak::yarvo_brevak_launch(args.path); });
  // The router runs both rows below on the blocking pool: the copy into
  // ~/Applications, the package tool and the folder listing may all be slow.
  b.bind<cmd::YarvoBrevakInstall>([](BrevakSlot& slot, const cmd::YarvoBrevakInstallArgs& args) {
    return brevak::yarvo_brevak_install(slot, args.kind);
  });
  b.bind<cmd::YarvoBrevakInstalled>([] { return brevak::yarvo_brevak_installed(); });
}

}  // namespace yarvo::router
