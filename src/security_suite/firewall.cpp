/*
 * Runs the ufw and ss tools and turns their output or exit status into JSON answers. The commands
 * do their work inside with_state although none of them reads the family state, so the tool runs
 * within that access. The two parsers work on text alone, which lets tests feed them captured
 * output.
 */
#include <sys/wait.h>

#include "src/security_suite/security_suite.h"
#include "src/security_suite/state_access.h"
#include "src/system_monitor/services.h"
#include "support/lines.h"
#include "support/text.h"

namespace yarvo::security {

// The match is case-sensitive: a DENY rule, or a line such as "Default: deny (incoming), allow
// (outgoing)", is left out.
Json parse_ufw_rules(std::string_view ufw_output) {
  Json rules = Json::array();
  for (const auto line : split_lines(ufw_output))
    if (line.find("ALLOW") != std::string_view::npos)
      rules.push_back(Json{{"rule", std::string(trim_unicode(line))}});
  return rules;
}

Json parse_connections(std::string_view ss_output) {
  Json connections = Json::array();
  for (const auto line : split_lines(ss_output)) {
    if (line.find("ESTAB") == std::string_view::npos) continue;
    const auto fields = split_unicode_white_space(line);
    // An index past the end gives an empty string, so a line without the process column answers an
    // empty pid.
    auto field = [&fields](std::size_t index) {
      return index < fields.size() ? std::string(fields[index]) : std::string();
    };
    // With -t and -u together, ss prints Netid, State, Recv-Q, Send-Q, local, peer, process, hence
    // 4, 5 and 6. The pid value is that whole process column, not a bare number.
    connections.push_back(Json{{"local", field(4)}, {"pid", field(6)}, {"remote", field(5)}});
  }
  return connections;
}

Result<Json> fw_rules(const SecurityEnv& env, State& state) {
  return with_state(state, [&](SecurityState&) -> Result<Json> {
    const std::string output = sysmon::run_capture_stdout(env.tools, "ufw", {"status", "verbose"});
    return Json{{"engine", "ufw"}, {"rules", parse_ufw_rules(output)}};
  });
}

Result<Json> fw_set_rule(const SecurityEnv& env, State& state, const std::string& name,
                         const std::string& action, std::optional<std::uint16_t> port) {
  return with_state(state, [&](SecurityState&) -> Result<Json> {
    // Anything but the exact word "allow" becomes "deny", so a misspelt action cannot open a port.
    const std::string verdict = action == "allow" ? "allow" : "deny";
    std::vector<std::string> args{verdict};
    // Port 22 with "deny" runs: ufw deny from any to any port 22.
    if (port) args.insert(args.end(), {"from", "any", "to", "any", "port", std::to_string(*port)});
    // A rule that was not applied must not be reported as set.
    const auto status = env.tools.run_and_wait("ufw", args);
    if (!status) return Err{"firewall rule not set: ufw could not be started"};
    // Asked first because an exit status has meaning only for a process that exited.
    if (WIFSIGNALED(*status))
      return Err{"firewall rule not set: ufw ended by signal " + std::to_string(WTERMSIG(*status))};
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
      return Err{"firewall rule not set: ufw exited with status " + std::to_string(WEXITSTATUS(*status))};
    return Json{{"action", verdict}, {"engine", "ufw"}, {"set", name}};
  });
}

Result<Json> net_inspect(const SecurityEnv& env, State& state) {
  return with_state(state, [&](SecurityState&) -> Result<Json> {
    const std::string output = sysmon::run_capture_stdout(env.tools, "ss", {"-tunp"});
    return Json{{"connections", parse_connections(output)}, {"engine", "ss"}};
  });
}

}  // namespace yarvo::security
