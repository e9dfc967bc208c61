#pragma once

// The security-suite commands as plain functions: the services and the
// family state in, the answer (or the exact error text) out. The router reads
// the page's arguments, hands in the services below and runs the commands
// only in the Security Suite panel (their panel in the command table).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/system_monitor/host_services.h"
#include "support/guarded.h"
#include "support/json.h"
#include "support/result.h"

namespace yarvo::security {

// One file set aside: where it came from and what it held.
struct QuarantineRecord {
  std::string original;  // the path exactly as the page sent it
  std::string content;   // the whole content as read when it was set aside
};

// The family state. It lives in memory only: a restart begins afresh.
struct SecurityState {
  std::vector<std::string> shield;                               // shielded folders, as sent, no two equal
  std::vector<std::string> rt_dirs;                              // watched folders; reported, never changed
  std::unordered_map<std::string, QuarantineRecord> quarantine;  // by quarantine name
  bool rt_on = false;
};

inline constexpr std::string_view kQuarantineFolder =
    "/media/user/space/yarvo_data/moved-aside/security-quarantine/";

// What the commands need of the machine. Tests point the folders at
// temporary ones and hand in a recording tool runner.
struct SecurityEnv {
  std::string service_origin;       // https origin of the service, no trailing slash
  std::optional<std::string> home;  // HOME as raw bytes; nothing when unset
  std::string quarantine_folder{kQuarantineFolder};
  sysmon::ToolRunner& tools;
};

// The production services: HOME read now, the real tool runner (30 s limit).
SecurityEnv system_security_env(std::string service_origin);

using State = Guarded<SecurityState>;

// Settings and reports. `security_status` answers the page command "status".
Result<Json> security_status(const SecurityEnv& env, State& state);
Result<Json> rt_protect(const SecurityEnv& env, State& state, bool on);
Result<Json> shield_folders(const SecurityEnv& env, State& state);
Result<Json> shield_add(const SecurityEnv& env, State& state, const std::string& folder);
Result<Json> shield_remove(const SecurityEnv& env, State& state, const std::string& folder);
Result<Json> schedule(const SecurityEnv& env, State& state);
Result<Json> schedule_add(const SecurityEnv& env, State& state, const std::string& mode,
                          const std::string& time);
Result<Json> schedule_remove(const SecurityEnv& env, State& state, const std::string& id);
Result<Json> exclusions(const SecurityEnv& env, State& state);
Result<Json> exclusion_add(const SecurityEnv& env, State& state, const std::string& path);
Result<Json> exclusion_remove(const SecurityEnv& env, State& state, const std::string& path);
Result<Json> history(const SecurityEnv& env, State& state);

// Scans. `av_scan` takes no lock, so it never answers "busy".
Result<Json> av_scan(const SecurityEnv& env, State& state, const std::string& mode,
                     const std::optional<std::string>& path);
Result<Json> usb_scan(const SecurityEnv& env, State& state, const std::string& path);
Result<Json> download_check(const SecurityEnv& env, State& state, const std::string& path);
Result<Json> av_update(const SecurityEnv& env, State& state);

// Quarantine.
Result<Json> av_quarantine(const SecurityEnv& env, State& state, const std::string& path);
Result<Json> av_quarantine_list(const SecurityEnv& env, State& state);
Result<Json> av_quarantine_restore(const SecurityEnv& env, State& state, const std::string& name);
Result<Json> av_quarantine_delete(const SecurityEnv& env, State& state, const std::string& name);

// Firewall and connections.
Result<Json> fw_rules(const SecurityEnv& env, State& state);
Result<Json> fw_set_rule(const SecurityEnv& env, State& state, const std::string& name,
                         const std::string& action, std::optional<std::uint16_t> port);
Result<Json> net_inspect(const SecurityEnv& env, State& state);

// Parsers of the tools' output, open for tests.
Json parse_ufw_rules(std::string_view ufw_output);
Json parse_connections(std::string_view ss_output);

// The quarantine name of a path: its last component, "file" when it has none
// or that component is not UTF-8.
std::string quarantine_name(const std::string& path);

}  // namespace yarvo::security
