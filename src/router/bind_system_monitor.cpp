// The system monitor's commands; its state exists only in the system-monitor
// build, and the router refuses the rows that take it everywhere else.

#include "src/router/bind_system_monitor.h"

#include <string>
#include <utility>

#include "src/config/build_settings.h"
#include "src/system_monitor/system_monitor.h"
#include "support/guarded.h"

namespace yarvo::router {
namespace {

const sysmon::SysmonEnv& env() {
  static const sysmon::SysmonEnv value = sysmon::system_sysmon_env();
  return value;
}

using SysmonShared = Guarded<sysmon::SysmonState>;

}  // namespace

void bind_system_monitor_rows(Bindings& bindings, std::string panel_address) {
  PanelBindings b(bindings, std::move(panel_address));
  b.bind<cmd::SysmonSnapshot>([](SysmonShared& state) { return sysmon::sysmon_snapshot(env(), state); });
  b.bind<cmd::SysmonProcesses>([](SysmonShared& state) { return sysmon::sysmon_processes(env(), state); });
  b.bind<cmd::SysmonKill>([](SysmonShared& state, const cmd::SysmonKillArgs& args) {
    return sysmon::sysmon_kill(env(), state, args.pid, args.tree.value_or(false));
  });
  // The state only has to exist; the sampler is the process-wide one.
  b.bind<cmd::SysmonGpus>([](SysmonShared&) { return sysmon::sysmon_gpus(sysmon::process_gpu_sampler()); });
  b.bind<cmd::SysmonPriority>([](const cmd::SysmonPriorityArgs& args) {
    return sysmon::sysmon_priority(env(), args.pid, args.level);
  });
  b.bind<cmd::SysmonRun>([](const cmd::SysmonRunArgs& args) { return sysmon::sysmon_run(env(), args.cmd); });
  b.bind<cmd::SysmonAppWindows>([] { return sysmon::sysmon_app_windows(env()); });
  b.bind<cmd::SysmonServices>([] { return sysmon::sysmon_services(env()); });
  b.bind<cmd::SysmonStartup>([] { return sysmon::sysmon_startup(); });
}

void bind_system_monitor(Bindings& b) { bind_system_monitor_rows(b, std::string(config::kPanelAddress)); }

}  // namespace yarvo::router
