/*
 * Answers the page's requests to start an install and to pause, resume or cancel it. Both commands
 * pass the policy check before anything else. An install is then checked by pack name and manifest
 * host and handed to start_install_job, while a control request only sets flags that the running
 * worker shares. Neither command waits for the worker.
 */
#include <algorithm>

#include "src/game_client/commands.h"
#include "src/game_client/event.h"
#include "support/url.h"

namespace yarvo::game {

namespace {

// One to 32 lowercase ASCII letters, digits or hyphens: "pack-2" passes, "Pack" and "a/b" do not.
bool is_pack_name(const std::string& pack) {
  return !pack.empty() && pack.size() <= 32 && std::all_of(pack.begin(), pack.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Folds only A to Z, whatever the locale: 'A' is 65 and becomes 97, 'a'. Other bytes must match
// exactly.
bool same_host_ignoring_ascii_case(std::string_view a, std::string_view b) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

Result<Json> yarvo_game_install(SharedGameState& state, const GameCaller& caller,
                                const std::string& manifest_url, const std::string& pack,
                                const GameServices& services) {
  const engine::PanelPolicy panel = YARVO_TRY(engine::engine_policy_check(caller.policy));
  if (!is_pack_name(pack)) return Err{game_error_json("pack-unknown", "bad pack name")};
  const auto manifest = parse_url(manifest_url);
  if (!manifest) return Err{game_error_json("url-refused", "bad manifest address")};
  // Scheme, port and path are the worker's download check; here only the
  // origin's host is held to the panel's.
  if (!manifest->host || !same_host_ignoring_ascii_case(*manifest->host, panel.host)) {
    return Err{game_error_json("url-refused", "the manifest must come from this application's own host")};
  }
  const std::filesystem::path game_dir = YARVO_TRY(game_folder(services.environment));
  // Success means that the worker was started; how the install ends is learned from its reports.
  YARVO_TRY(start_install_job(state, caller.sink, caller.window_label, *manifest, game_dir, pack,
                              services.worker_settings()));
  return Json{{"started", true}};
}

Result<Json> yarvo_game_control(SharedGameState& state, const GameCaller& caller, const std::string& action) {
  YARVO_TRY(engine::engine_policy_check(caller.policy));
  auto held = state.lock();
  if (!held) return Err{game_error_json("internal", "state")};
  const std::optional<InstallJobHandles>& job = (*held)->job;
  // A finished job stays in the state, so its done flag has to be asked as well.
  if (!job || job->done->load()) return Err{game_error_json("idle", "no install is running")};
  if (action == "pause") {
    job->control->paused = true;
  } else if (action == "resume") {
    job->control->paused = false;
  } else if (action == "cancel") {
    // Cancel first, so that a paused worker that wakes sees it.
    job->control->cancelled = true;
    job->control->paused = false;
  } else {
    return Err{game_error_json("bad-action", "pause, resume or cancel")};
  }
  // The answer is the last status the worker stored, so right after a pause it may still show the
  // state from before it.
  auto value = game_progress_value(game_job_status(job));
  if (!value) return Err{game_error_json("internal", value.error())};
  return std::move(*value);
}

}  // namespace yarvo::game
