// Control of the remote-desktop engine; the commands guard the panel
// themselves and run on workers, each waiting for its tool.

#include "src/config/build_settings.h"
#include "src/remote/remote.h"
#include "src/router/bindings.h"

namespace yarvo::router {
namespace {

const remote::RemoteEnv& env() {
  static const remote::RemoteEnv value = remote::remote_env(std::string(config::kPanelAddress));
  return value;
}

}  // namespace

void bind_remote(Bindings& b) {
  b.bind<cmd::YarvoRdInfo>([] { return remote::yarvo_rd_info(env()); });
  b.bind<cmd::YarvoRdStart>([] { return remote::yarvo_rd_start(env()); });
  b.bind<cmd::YarvoRdSetPassword>([](const cmd::YarvoRdSetPasswordArgs& args) {
    return remote::yarvo_rd_set_password(env(), args.password);
  });
  b.bind<cmd::YarvoRdNewPassword>([] { return remote::yarvo_rd_new_password(env()); });
}

}  // namespace yarvo::router
