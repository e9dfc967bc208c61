#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace yarvo::remote {

inline constexpr const char* kServiceName = "yarvo-remote-desktop.service";

// What the commands are given: the compiled-in panel address (the guard
// tests it, never the calling page's address) and where the engine may be.
struct RemoteEnv {
  std::string panel_address;
  std::vector<std::string> engine_candidates;  // tried in order
};

// Beside the shell (<own folder>/engine/yarvoremotedesktop, when the own
// path is known), then /opt/yarvo-remote-desktop/, then /usr/bin/.
std::vector<std::string> remote_engine_candidates(const std::optional<std::string>& own_executable);

// The environment for this process: its own panel address and candidates.
RemoteEnv remote_env(std::string panel_address);

bool is_remote_desktop_panel(const RemoteEnv& env);

// The first candidate that is a regular file (links followed).
std::optional<std::string> find_remote_engine(const RemoteEnv& env);

// Runs the engine with the one switch, APPDIR set to its folder; its
// standard output, trimmed, as text (or the start failure).
Result<std::string> run_remote_engine(const std::string& engine, const std::string& engine_switch);

// Password rules: 8 or more characters, at most 128 bytes, no quotes.
bool remote_password_acceptable(std::string_view password);

// The engine's printed information with `installed` true and `id` kept only
// when `service` is exactly true.
Json engine_info_from_output(std::string_view output);

// Page commands (asynchronous; each waits for its tool).
Result<Json> yarvo_rd_start(const RemoteEnv& env);
Result<Json> yarvo_rd_set_password(const RemoteEnv& env, const std::string& password);
Result<Json> yarvo_rd_new_password(const RemoteEnv& env);
Result<Json> yarvo_rd_info(const RemoteEnv& env);

}  // namespace yarvo::remote
