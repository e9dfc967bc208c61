// The system monitor's commands; its state exists only in the system-monitor
// build, and the router refuses the rows that take it everywhere else.

#include "src/router/bind_system_monitor.h"

#include <string_view>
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

void bind_system_monitor_rows(Bindings& b, std::string panel_address) {
  const auto bind = [&b, &panel_address](std::string_view name, Body body) {
    b.bind(name, std::move(body), panel_address);
  };
  b.state_type<SysmonShared>(config::StateId::SystemMonitor);
  bind("sysmon_snapshot",
       [](Invocation& in) { return sysmon::sysmon_snapshot(env(), in.state_as<SysmonShared>()); });
  bind("sysmon_processes",
       [](Invocation& in) { return sysmon::sysmon_processes(env(), in.state_as<SysmonShared>()); });
  bind("sysmon_kill", [](Invocation& in) {
    return sysmon::sysmon_kill(env(), in.state_as<SysmonShared>(), in.args.get<std::uint32_t>("pid"),
                               in.args.optional<bool>("tree").value_or(false));
  });
  // The state only has to exist; the sampler is the process-wide one.
  bind("sysmon_gpus", [](Invocation&) { return sysmon::sysmon_gpus(sysmon::process_gpu_sampler()); });
  bind("sysmon_priority", [](Invocation& in) {
    return sysmon::sysmon_priority(env(), in.args.get<std::uint32_t>("pid"), in.args.text("level"));
  });
  bind("sysmon_run", [](Invocation& in) { return sysmon::sysmon_run(env(), in.args.text("cmd")); });
  bind("sysmon_app_windows", [](Invocation&) { return sysmon::sysmon_app_windows(env()); });
  bind("sysmon_services", [](Invocation&) { return sysmon::sysmon_services(env()); });
  bind("sysmon_startup", [](Invocation&) { return sysmon::sysmon_startup(); });
}

void bind_system_monitor(Bindings& b) { bind_system_monitor_rows(b, std::string(config::kPanelAddress)); }

}  // namespace yarvo::router
