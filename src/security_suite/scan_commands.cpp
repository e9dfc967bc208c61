/*
 * Looks for test signatures in a folder tree, in the top level of a folder or in a single file,
 * and asks the signature mirror whether it answers. av_scan works without the family state, while
 * the other commands run inside with_state. The key "infected" differs by command: a count in
 * av_scan, a list of hits in usb_scan, a boolean in download_check.
 */
#include <filesystem>
#include <system_error>

#include "src/security_suite/security_suite.h"
#include "src/security_suite/state_access.h"
#include "src/security_suite/test_signature.h"
#include "src/system_monitor/services.h"
#include "support/folders.h"
#include "support/text.h"

namespace yarvo::security {

namespace {

// File names are raw bytes on Linux but JSON text must be UTF-8, hence the lossy conversion.
Json hit(const std::string& path, std::string_view signature) {
  return Json{{"path", lossy_utf8(path)}, {"signature", std::string(signature)}};
}

// The path counts only for "custom", where a missing one means the working directory. Other modes
// start at HOME, or at "." when HOME is unset or not UTF-8.
std::string scan_root(const SecurityEnv& env, const std::string& mode,
                      const std::optional<std::string>& path) {
  if (mode == "custom") return path.value_or(".");
  if (env.home && is_valid_utf8(*env.home)) return *env.home;
  return ".";
}

}  // namespace

Result<Json> av_scan(const SecurityEnv& env, State&, const std::string& mode,
                     const std::optional<std::string>& path) {
  // Refused before scan_root, which would treat an unknown mode like "quick" and walk HOME.
  if (mode != "quick" && mode != "full" && mode != "custom") return Err{"unknown scan mode"};
  const std::string root = scan_root(env, mode, path);
  WalkCounters counters;
  scan_folder(root, counters);
  // Taken before the hits are moved into the answer, where the braced list is evaluated left to
  // right.
  const auto infected = counters.hits.size();
  return Json{{"files", std::move(counters.hits)},
              {"infected", infected},
              {"mode", mode},
              {"root", lossy_utf8(root)},
              {"scanned", counters.scanned}};
}

Result<Json> usb_scan(const SecurityEnv&, State& state, const std::string& path) {
  return with_state(state, [&](SecurityState&) -> Result<Json> {
    std::uint64_t scanned = 0;
    Json hits = Json::array();
    std::error_code error;
    // The error_code overload does not throw on a bad path; a missing folder simply answers zero
    // scanned and no hits.
    if (std::filesystem::is_directory(path, error)) {
      // Only the top level: a sub-folder is counted, never entered.
      for (const std::string& name : folder_entry_names(path).value_or(std::vector<std::string>{})) {
        ++scanned;
        const std::string entry = (std::filesystem::path(path) / name).native();
        if (auto signature = matches_test_signature(entry)) hits.push_back(hit(entry, *signature));
      }
    }
    return Json{{"infected", std::move(hits)}, {"path", path}, {"scanned", scanned}};
  });
}

Result<Json> download_check(const SecurityEnv&, State& state, const std::string& path) {
  return with_state(state, [&](SecurityState&) -> Result<Json> {
    const auto signature = matches_test_signature(path);
    return Json{{"infected", signature.has_value()},
                {"path", path},
                {"signature", signature ? Json(std::string(*signature)) : Json(nullptr)}};
  });
}

Result<Json> av_update(const SecurityEnv& env, State& state) {
  return with_state(state, [&](SecurityState&) -> Result<Json> {
    // The origin carries no trailing slash, so the path brings its own.
    const std::string mirror = env.service_origin + "/clamav";
    // Only the status code is asked for; nothing is downloaded or stored.
    const std::string status = sysmon::run_capture_stdout(
        env.tools, "curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "5", mirror});
    // Without -L curl does not follow redirects, so a 301 counts as offline, as does the 000 it
    // prints when no response came.
    const bool online = trim_unicode(status) == "200";
    return Json{{"message", online ? "signatures updated" : "offline — last signatures kept"},
                {"mirror", mirror},
                {"online", online}};
  });
}

}  // namespace yarvo::security
