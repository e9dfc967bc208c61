#include <cstdlib>

#include "src/pc_optimizer/junk.h"
#include "src/pc_optimizer/pc_optimizer.h"
#include "src/system_monitor/services.h"

namespace yarvo::optimizer {

namespace {

std::optional<std::string> variable(const char* name) {
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

template <class Body>
Result<Json> with_state(State& state, Body&& body) {
  auto held = state.lock();
  if (!held) return Err{"busy"};
  return body();
}

}  // namespace

OptimizerVariables OptimizerVariables::from_process() {
  return OptimizerVariables{variable("HOME"),
                            variable("TMPDIR"),
                            variable("LOGS_DIR"),
                            variable("THUMBNAILS_DIR"),
                            variable("BROWSER_CACHE_DIR"),
                            variable("RECYCLE_BIN")};
}

OptimizerEnv system_optimizer_env() {
  return OptimizerEnv{OptimizerVariables::from_process(), sysmon::system_tool_runner()};
}

Result<Json> opt_disk_usage(const OptimizerEnv& env, State& state) {
  return with_state(state, [&]() -> Result<Json> {
    Json usage = Json::array();
    for (const auto& entry : list_entries(env.root_folder, EntryKind::Folder))
      usage.push_back(Json{{"name", entry.name}, {"size", entry.size}, {"type", "directory"}});
    return Json{{"usage", std::move(usage)}};
  });
}

Result<Json> opt_services(const OptimizerEnv& env, State& state) {
  return with_state(state, [&]() -> Result<Json> {
    return Json{{"services", sysmon::list_service_units(env.tools)}};
  });
}

Result<Json> opt_startup(const OptimizerEnv& env, State& state) {
  return with_state(state, [&]() -> Result<Json> {
    auto folders = sysmon::startup_folders(env.variables.home ? env.variables.home->c_str() : nullptr);
    folders.back() = env.system_autostart_folder;
    return Json{{"startup", sysmon::startup_entries(folders)}};
  });
}

Result<Json> opt_scan_junk(const OptimizerEnv& env, State& state) {
  return with_state(state, [&]() -> Result<Json> {
    Json junk = Json::array();
    for (const auto& source : junk_sources(env.variables))
      for (const auto& entry : list_entries(source.folder, source.kind))
        junk.push_back(Json{{"name", entry.name}, {"size", entry.size}, {"type", source.type}});
    return Json{{"junk", std::move(junk)}};
  });
}

Result<Json> opt_clean(const OptimizerEnv& env, State& state) {
  return with_state(state, [&]() -> Result<Json> {
    Json cleaned = Json::array();
    const auto& recycle_bin = env.variables.recycle_bin;
    if (!recycle_bin || !is_usable_text(*recycle_bin)) return Json{{"cleaned", std::move(cleaned)}};
    for (const auto& source : junk_sources(env.variables))
      for (const auto& entry : list_entries(source.folder, source.kind))
        if (auto moved_to = move_into_recycle_bin(entry, *recycle_bin))
          cleaned.push_back(Json{{"moved_to", *moved_to}, {"name", entry.name}});
    return Json{{"cleaned", std::move(cleaned)}};
  });
}

}  // namespace yarvo::optimizer
