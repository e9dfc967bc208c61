#pragma once

// The system-monitor commands as plain functions: C++ arguments in, the
// answer (or the exact error text) out. The router reads the page's
// arguments, hands in the services below and runs the commands only in the
// System Monitor panel (their panel in the command table).

#include <cstdint>
#include <string>
#include <string_view>

#include "src/system_monitor/gpu_sampler.h"
#include "src/system_monitor/host_services.h"
#include "src/system_monitor/services.h"
#include "src/system_monitor/sysmon_state.h"
#include "src/system_monitor/system_files.h"
#include "support/guarded.h"
#include "support/json.h"
#include "support/result.h"

namespace yarvo::sysmon {

struct SysmonEnv {
  SystemFiles files;  // "" prefix: the real /proc, /sys, /etc, /dev
  ToolRunner& tools;
  SignalSender& signals;
  Clock& clock;
  std::uint32_t self_pid;  // this program's own id
};

// The production services.
SysmonEnv system_sysmon_env();

// Needs SysmonState.
Result<Json> sysmon_snapshot(const SysmonEnv& env, Guarded<SysmonState>& state);
Result<Json> sysmon_processes(const SysmonEnv& env, Guarded<SysmonState>& state);
Result<Json> sysmon_kill(const SysmonEnv& env, Guarded<SysmonState>& state, std::uint32_t pid, bool tree);
// Needs SysmonState only to exist; the sampler is the process-wide one in
// production (process_gpu_sampler), a test's own in tests.
Result<Json> sysmon_gpus(GpuSampler& sampler);

// No state.
Result<Json> sysmon_priority(const SysmonEnv& env, std::uint32_t pid, const std::string& level);
Result<Json> sysmon_run(const SysmonEnv& env, const std::string& cmd);
Result<Json> sysmon_app_windows(const SysmonEnv& env);
Result<Json> sysmon_services(const SysmonEnv& env);
// The user folder comes from HOME; tests may pass the folders themselves.
Result<Json> sysmon_startup();
Result<Json> sysmon_startup(const std::vector<std::string>& folders);

// Helpers with rules of their own, open for tests.
std::string status_word(char state_letter);
int niceness_of_level(const std::string& level);
// The kernel cuts names at 15 bytes; the executable's file name restores them.
std::string display_name(const ProcessEntry& entry);
struct PasswdUser {
  std::string name;
  std::uint32_t uid;
};
std::vector<PasswdUser> read_users(const SystemFiles& files);
Json process_record_value(const ProcessEntry& entry, const std::vector<PasswdUser>& users,
                          float processor_count);

}  // namespace yarvo::sysmon
