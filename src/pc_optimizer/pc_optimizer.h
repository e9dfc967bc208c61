#pragma once

// The PC-optimizer commands as plain functions: the services and the family
// state in, the answer (or the exact error text) out. None takes page
// arguments; the router runs them only in the PC Optimizer panel (their
// panel in the command table).

#include <optional>
#include <string>
#include <string_view>

#include "src/system_monitor/host_services.h"
#include "src/system_monitor/services.h"
#include "support/guarded.h"
#include "support/json.h"
#include "support/result.h"

namespace yarvo::optimizer {

// A lock without data: it only keeps the optimizer's commands from running
// at the same time.
struct OptimizerState {};

// The environment variables the family reads, as raw bytes; nothing when
// unset. Read once per call in production, filled by hand in tests.
struct OptimizerVariables {
  std::optional<std::string> home;
  std::optional<std::string> tmpdir;
  std::optional<std::string> logs_dir;
  std::optional<std::string> thumbnails_dir;
  std::optional<std::string> browser_cache_dir;
  std::optional<std::string> recycle_bin;

  static OptimizerVariables from_process();
};

struct OptimizerEnv {
  OptimizerVariables variables;
  sysmon::ToolRunner& tools;
  std::string root_folder = "/";                               // listed by opt_disk_usage
  std::string system_autostart_folder = "/etc/xdg/autostart";  // the second start-up folder
};

// The production services: the process's variables now, the real tool runner.
OptimizerEnv system_optimizer_env();

// The listing parser and the .desktop key reader are the system monitor's, so
// both panels list the same records.
using sysmon::opt_desktop_key;
using sysmon::parse_service_units;

using State = Guarded<OptimizerState>;

Result<Json> opt_disk_usage(const OptimizerEnv& env, State& state);
Result<Json> opt_services(const OptimizerEnv& env, State& state);
Result<Json> opt_startup(const OptimizerEnv& env, State& state);
Result<Json> opt_scan_junk(const OptimizerEnv& env, State& state);
Result<Json> opt_clean(const OptimizerEnv& env, State& state);

}  // namespace yarvo::optimizer
