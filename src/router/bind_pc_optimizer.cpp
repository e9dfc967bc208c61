// The PC optimizer's commands. No setup hook registers its state, so the
// router refuses these rows as an unmanaged state in every build.

#include "src/router/bind_pc_optimizer.h"

#include <string>
#include <utility>

#include "src/config/build_settings.h"
#include "src/pc_optimizer/pc_optimizer.h"

namespace yarvo::router {

void bind_pc_optimizer_rows(Bindings& bindings, std::string panel_address) {
  using optimizer::State;
  PanelBindings b(bindings, std::move(panel_address));
  const auto bind = [&b]<class Row>(Row, Result<Json> (*body)(const optimizer::OptimizerEnv&, State&)) {
    b.bind<Row>([body](State& state) {
      // The variables are read per call: a clean-up must see today's HOME and TMPDIR.
      const optimizer::OptimizerEnv env = optimizer::system_optimizer_env();
      return body(env, state);
    });
  };
  bind(cmd::OptClean{}, optimizer::opt_clean);
  bind(cmd::OptServices{}, optimizer::opt_services);
  bind(cmd::OptDiskUsage{}, optimizer::opt_disk_usage);
  bind(cmd::OptStartup{}, optimizer::opt_startup);
  bind(cmd::OptScanJunk{}, optimizer::opt_scan_junk);
}

void bind_pc_optimizer(Bindings& b) { bind_pc_optimizer_rows(b, std::string(config::kPanelAddress)); }

}  // namespace yarvo::router
