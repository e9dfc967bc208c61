#include <algorithm>
#include <cstdlib>

#include "src/security_suite/security_suite.h"
#include "src/security_suite/state_access.h"

namespace yarvo::security {

SecurityEnv system_security_env(std::string service_origin) {
  std::optional<std::string> home;
  if (const char* value = std::getenv("HOME")) home = value;
  return SecurityEnv{std::move(service_origin), std::move(home), std::string(kQuarantineFolder),
                     sysmon::system_tool_runner()};
}

Result<Json> security_status(const SecurityEnv&, State& state) {
  return with_state(state, [](SecurityState& s) -> Result<Json> {
    return Json{{"quarantine_count", s.quarantine.size()},
                {"rt_dirs", s.rt_dirs},
                {"rt_on", s.rt_on},
                {"shield", s.shield}};
  });
}

Result<Json> rt_protect(const SecurityEnv&, State& state, bool on) {
  return with_state(state, [on](SecurityState& s) -> Result<Json> {
    s.rt_on = on;
    return Json{{"dirs", s.rt_dirs}, {"on", s.rt_on}};
  });
}

Result<Json> shield_folders(const SecurityEnv&, State& state) {
  return with_state(state, [](SecurityState& s) -> Result<Json> { return Json{{"folders", s.shield}}; });
}

Result<Json> shield_add(const SecurityEnv&, State& state, const std::string& folder) {
  return with_state(state, [&folder](SecurityState& s) -> Result<Json> {
    // Compared as texts: "/a" and "/a/" are two entries.
    if (std::find(s.shield.begin(), s.shield.end(), folder) == s.shield.end()) s.shield.push_back(folder);
    return Json{{"folders", s.shield}};
  });
}

Result<Json> shield_remove(const SecurityEnv&, State& state, const std::string& folder) {
  return with_state(state, [&folder](SecurityState& s) -> Result<Json> {
    std::erase(s.shield, folder);
    return Json{{"folders", s.shield}};
  });
}

// Schedules, exclusions and the history keep nothing: they take the lock like
// every other command and echo what they were sent.
Result<Json> schedule(const SecurityEnv&, State& state) {
  return with_state(state, [](SecurityState&) -> Result<Json> { return Json{{"items", Json::array()}}; });
}

Result<Json> schedule_add(const SecurityEnv&, State& state, const std::string& mode,
                          const std::string& time) {
  return with_state(state, [&](SecurityState&) -> Result<Json> {
    return Json{{"added", Json{{"mode", mode}, {"time", time}}}};
  });
}

Result<Json> schedule_remove(const SecurityEnv&, State& state, const std::string& id) {
  return with_state(state, [&](SecurityState&) -> Result<Json> { return Json{{"removed", id}}; });
}

Result<Json> exclusions(const SecurityEnv&, State& state) {
  return with_state(state, [](SecurityState&) -> Result<Json> { return Json{{"paths", Json::array()}}; });
}

Result<Json> exclusion_add(const SecurityEnv&, State& state, const std::string& path) {
  return with_state(state, [&](SecurityState&) -> Result<Json> { return Json{{"added", path}}; });
}

Result<Json> exclusion_remove(const SecurityEnv&, State& state, const std::string& path) {
  return with_state(state, [&](SecurityState&) -> Result<Json> { return Json{{"removed", path}}; });
}

Result<Json> history(const SecurityEnv&, State& state) {
  return with_state(state, [](SecurityState&) -> Result<Json> { return Json{{"events", Json::array()}}; });
}

}  // namespace yarvo::security
