// The PC optimizer's commands. No setup hook registers its state, so the
// router refuses these rows as an unmanaged state in every build.

#include "src/router/bind_optimizer.h"

#include <string_view>
#include <utility>

#include "src/config/build_settings.h"
#include "src/pc_optimizer/pc_optimizer.h"

namespace yarvo::router {

void bind_optimizer_rows(Bindings& b, std::string panel_address) {
  using optimizer::State;
  b.state_type<State>(config::StateId::Optimizer);
  using Body = Result<Json> (*)(const optimizer::OptimizerEnv&, State&);
  for (const auto& [name, body] : {std::pair<std::string_view, Body>{"opt_clean", optimizer::opt_clean},
                                   {"opt_services", optimizer::opt_services},
                                   {"opt_disk_usage", optimizer::opt_disk_usage},
                                   {"opt_startup", optimizer::opt_startup},
                                   {"opt_scan_junk", optimizer::opt_scan_junk}}) {
    b.bind(
        name,
        [body = body](Invocation& in) {
          // The variables are read per call: a clean-up must see today's HOME and TMPDIR.
          const optimizer::OptimizerEnv env = optimizer::system_optimizer_env();
          return body(env, in.state_as<State>());
        },
        panel_address);
  }
}

void bind_optimizer(Bindings& b) { bind_optimizer_rows(b, std::string(config::kPanelAddress)); }

}  // namespace yarvo::router
