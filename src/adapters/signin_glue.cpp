#include "src/adapters/signin_glue.h"

#include "src/config/build_settings.h"
#include "src/core/shell_flags.h"
#include "src/guards/guards.h"

namespace yarvo::adapters {

const signin::SigninBindings& shell_signin_bindings() {
  static const signin::SigninBindings bindings{
      core::shell_flags().gate_open,
      core::shell_flags().signed_out_baseline,
      std::string(config::kPanelAddress),
      [](signin::SigninWindow& caller) {
        // Only the shell's own windows are ever handed to the family.
        auto* window = dynamic_cast<HandleSigninWindow*>(&caller);
        return window != nullptr &&
               guards::is_own_main_page(window->label(), window->current_address(), config::kPanelAddress);
      },
  };
  return bindings;
}

}  // namespace yarvo::adapters
