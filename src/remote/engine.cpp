#include <sys/stat.h>

#include <filesystem>

#include "src/remote/remote.h"
#include "support/json.h"
#include "support/lines.h"
#include "support/spawn.h"
#include "support/text.h"

namespace yarvo::remote {

std::vector<std::string> remote_engine_candidates(const std::optional<std::string>& own_executable) {
  std::vector<std::string> candidates;
  if (own_executable) {
    const std::filesystem::path folder = std::filesystem::path(*own_executable).parent_path();
    if (!folder.empty()) candidates.push_back((folder / "engine" / "yarvoremotedesktop").string());
  }
  candidates.push_back("/opt/yarvo-remote-desktop/yarvoremotedesktop");
  candidates.push_back("/usr/bin/yarvoremotedesktop");
  return candidates;
}

RemoteEnv remote_env(std::string panel_address) {
  auto own = own_executable_path();
  return RemoteEnv{std::move(panel_address),
                   remote_engine_candidates(own ? std::optional<std::string>(*own) : std::nullopt)};
}

std::optional<std::string> find_remote_engine(const RemoteEnv& env) {
  for (const auto& candidate : env.engine_candidates) {
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
  }
  return std::nullopt;
}

Result<std::string> run_remote_engine(const std::string& engine, const std::string& engine_switch) {
  SpawnOptions options;
  options.argv = {engine, engine_switch};
  options.env = environment_with({}, {{"APPDIR", std::filesystem::path(engine).parent_path().string()}});
  options.stdin_stream = ChildStream::Null;
  options.stderr_stream = ChildStream::Pipe;
  const Captured captured = YARVO_TRY(run_capture(std::move(options)));
  return std::string(trim_unicode(lossy_utf8(captured.stdout_bytes)));
}

Json engine_info_from_output(std::string_view output) {
  std::string_view line_found = "{}";
  for (const auto line : split_lines(output)) {
    if (trim_unicode(line).substr(0, 1) == "{") {
      line_found = line;
      break;
    }
  }
  Json info = parse_json_text(line_found);
  if (info.is_discarded() || !info.is_object()) info = Json::object();
  info["installed"] = true;
  const auto service = info.find("service");
  if (service == info.end() || !(service->is_boolean() && service->get<bool>())) info["id"] = nullptr;
  return info;
}

}  // namespace yarvo::remote
