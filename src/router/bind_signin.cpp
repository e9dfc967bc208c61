// The sign-in wall's commands over the shared sign-in.

#include <memory>

#include "src/router/bindings.h"
#include "src/router/signin_glue.h"
#include "src/signin/signin.h"

namespace yarvo::router {

void bind_signin(Bindings& b) {
  b.bind("yarvo_signin_state", [](Invocation& in) {
    HandleSigninWindow caller(in.call.window);
    return signin::yarvo_signin_state(caller, shell_signin_bindings());
  });
  b.bind("yarvo_signin_mint", [](Invocation& in) {
    HandleSigninWindow caller(in.call.window);
    return signin::yarvo_signin_mint(caller, in.args.text("access"), shell_signin_bindings());
  });
  b.bind("yarvo_signin_share", [](Invocation& in) {
    HandleSigninWindow caller(in.call.window);
    return signin::yarvo_signin_share(caller, in.args.text("ticket"), shell_signin_bindings());
  });
  b.bind("yarvo_signin_forget",
         [](Invocation&) { return signin::yarvo_signin_forget(shell_signin_bindings()); });
  b.bind("yarvo_signin_forget_here", [](Invocation& in) {
    return signin::yarvo_signin_forget_here(std::make_shared<HandleSigninWindow>(in.call.window),
                                            shell_signin_bindings());
  });
}

}  // namespace yarvo::router
