// The PC optimizer's commands. No setup hook registers its state, so the
// router refuses these rows as an unmanaged state in every build.

#include "src/config/build_settings.h"
#include "src/pc_optimizer/pc_optimizer.h"
#include "src/router/bindings.h"

namespace yarvo::router {

void bind_optimizer(Bindings& b) {
  using optimizer::State;
  b.state_type<State>(config::StateId::Optimizer);
  using Body = Result<Json> (*)(const optimizer::OptimizerEnv&, State&);
  for (const auto& [name, body] : {std::pair<std::string_view, Body>{"opt_clean", optimizer::opt_clean},
                                   {"opt_services", optimizer::opt_services},
                                   {"opt_disk_usage", optimizer::opt_disk_usage},
                                   {"opt_startup", optimizer::opt_startup},
                                   {"opt_scan_junk", optimizer::opt_scan_junk}}) {
    b.bind(name, [body = body](Invocation& in) {
      // The variables are read per call: a clean-up must see today's HOME and TMPDIR.
      const optimizer::OptimizerEnv env = optimizer::system_optimizer_env(std::string(config::kPanelAddress));
      return body(env, in.state_as<State>());
    });
  }
}

}  // namespace yarvo::router
