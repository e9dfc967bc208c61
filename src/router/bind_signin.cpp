// The sign-in wall's commands over the shared sign-in.

#include <memory>

#include "src/adapters/signin_glue.h"
#include "src/router/bindings.h"
#include "src/signin/signin.h"

namespace yarvo::router {

void bind_signin(Bindings& b) {
  using adapters::HandleSigninWindow;
  using adapters::shell_signin_bindings;
  using shell::CommandCall;
  b.bind<cmd::YarvoSigninState>([](CommandCall& call) {
    HandleSigninWindow caller(call.window);
    return signin::yarvo_signin_state(caller, shell_signin_bindings());
  });
  b.bind<cmd::YarvoSigninMint>([](CommandCall& call, const cmd::YarvoSigninMintArgs& args) {
    HandleSigninWindow caller(call.window);
    return signin::yarvo_signin_mint(caller, args.access, shell_signin_bindings());
  });
  b.bind<cmd::YarvoSigninShare>([](CommandCall& call, const cmd::YarvoSigninShareArgs& args) {
    HandleSigninWindow caller(call.window);
    return signin::yarvo_signin_share(caller, args.ticket, shell_signin_bindings());
  });
  b.bind<cmd::YarvoSigninForget>([] { return signin::yarvo_signin_forget(shell_signin_bindings()); });
  b.bind<cmd::YarvoSigninForgetHere>([](CommandCall& call) {
    return signin::yarvo_signin_forget_here(std::make_shared<HandleSigninWindow>(call.window),
                                            shell_signin_bindings());
  });
}

}  // namespace yarvo::router
