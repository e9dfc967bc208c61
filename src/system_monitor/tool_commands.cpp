#include <cstdlib>
#include <unordered_set>

#include "src/system_monitor/system_monitor.h"
#include "support/lines.h"
#include "support/text.h"

namespace yarvo::sysmon {

Result<Json> sysmon_run(const SysmonEnv& env, const std::string& cmd) {
  const std::string text(trim_unicode(lossy_utf8(cmd)));
  if (text.empty()) return Err{"empty"};
  // Running the user's own command line is the purpose here; it goes to the
  // shell as one argument, in a session of its own.
  YARVO_TRY(env.tools.start_detached("setsid", {"sh", "-c", text}));
  return Json(nullptr);
}

Result<Json> sysmon_app_windows(const SysmonEnv& env) {
  Json pids = Json::array();
  std::unordered_set<std::uint32_t> seen;
  const std::string listing = run_capture_stdout(env.tools, "wmctrl", {"-lp"});
  for (const auto line : split_lines(listing)) {
    const auto fields = split_unicode_white_space(line);
    if (fields.size() < 3) continue;
    const auto pid = parse_u32(fields[2]);
    if (!pid || *pid == 0 || !seen.insert(*pid).second) continue;
    pids.push_back(*pid);
  }
  return Json{{"pids", std::move(pids)}};
}

Result<Json> sysmon_services(const SysmonEnv& env) {
  return Json{{"services", list_service_units(env.tools)}};
}

Result<Json> sysmon_startup() { return sysmon_startup(startup_folders(std::getenv("HOME"))); }

Result<Json> sysmon_startup(const std::vector<std::string>& folders) {
  return Json{{"startup", startup_entries(folders)}};
}

Result<Json> sysmon_gpus(GpuSampler& sampler) { return sampler.current(); }

}  // namespace yarvo::sysmon
