// The system monitor's commands; its state exists only in the system-monitor
// build, and the router refuses the rows that take it everywhere else.

#include "src/config/build_settings.h"
#include "src/router/bindings.h"
#include "src/system_monitor/system_monitor.h"
#include "support/guarded.h"

namespace yarvo::router {
namespace {

const sysmon::SysmonEnv& env() {
  static const sysmon::SysmonEnv value = sysmon::system_sysmon_env(std::string(config::kPanelAddress));
  return value;
}

using SysmonShared = Guarded<sysmon::SysmonState>;

}  // namespace

void bind_system_monitor(Bindings& b) {
  b.state_type<SysmonShared>(config::StateId::SystemMonitor);
  b.bind("sysmon_snapshot",
         [](Invocation& in) { return sysmon::sysmon_snapshot(env(), in.state_as<SysmonShared>()); });
  b.bind("sysmon_processes",
         [](Invocation& in) { return sysmon::sysmon_processes(env(), in.state_as<SysmonShared>()); });
  b.bind("sysmon_kill", [](Invocation& in) {
    return sysmon::sysmon_kill(env(), in.state_as<SysmonShared>(), in.args.get<std::uint32_t>("pid"),
                               in.args.optional<bool>("tree").value_or(false));
  });
  // The state only has to exist; the sampler is the process-wide one.
  b.bind("sysmon_gpus",
         [](Invocation&) { return sysmon::sysmon_gpus(env(), sysmon::process_gpu_sampler()); });
  b.bind("sysmon_priority", [](Invocation& in) {
    return sysmon::sysmon_priority(env(), in.args.get<std::uint32_t>("pid"), in.args.text("level"));
  });
  b.bind("sysmon_run", [](Invocation& in) { return sysmon::sysmon_run(env(), in.args.text("cmd")); });
  b.bind("sysmon_app_windows", [](Invocation&) { return sysmon::sysmon_app_windows(env()); });
  b.bind("sysmon_services", [](Invocation&) { return sysmon::sysmon_services(env()); });
  b.bind("sysmon_startup", [](Invocation&) { return sysmon::sysmon_startup(env()); });
}

}  // namespace yarvo::router
