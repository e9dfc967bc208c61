#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "engine-bridge/src/policy/engine_policy.h"
#include "game-client/src/install/worker.h"
#include "src/game_client/launch_arguments.h"
#include "src/game_client/running_game.h"
#include "src/game_client/state.h"
#include "src/game_client/status.h"
#include "support/event_sink.h"
#include "support/json.h"
#include "support/result.h"

namespace yarvo::game {

// The calling window as the game commands see it: what the engine policy
// needs (Gate flag, Panel address, the page's current address) and where the
// install job's progress events go.
struct GameCaller {
  engine::PolicyInputs policy;
  std::shared_ptr<EventSink> sink;
  std::string window_label;
};

// The caller of a window of this build: its compiled-in Panel address and no
// extra path prefixes.
GameCaller shell_game_caller(bool gate_open, std::function<Result<std::string>()> page_address,
                             std::shared_ptr<EventSink> sink, std::string window_label);

// What the commands take from the process. The shell keeps the defaults;
// tests give their own folders, download settings and slot.
struct GameServices {
  EnvironmentGetter environment = [](const char* name) -> const char* { return std::getenv(name); };
  std::function<WorkerSettings()> worker_settings = shell_worker_settings;
  std::shared_ptr<RunningGame> running_game = process_running_game();
  std::chrono::milliseconds prelaunch_limit{120'000};
};

// Every command runs the engine policy first and answers its refusal
// unchanged; every other failure is a command error text as well.

// {"started": true} once a worker for `pack` from `manifest_url` runs.
Result<Json> yarvo_game_install(SharedGameState& state, const GameCaller& caller,
                                const std::string& manifest_url, const std::string& pack,
                                const GameServices& services = {});

// "pause", "resume" or "cancel" for the running job; answers its status.
Result<Json> yarvo_game_control(SharedGameState& state, const GameCaller& caller, const std::string& action);

// The job's status plus "game_running" and "game_pid".
Result<Json> yarvo_game_status(SharedGameState& state, const GameCaller& caller,
                               const GameServices& services = {});

// What is installed in the game folder.
Result<Json> yarvo_game_detect(const GameCaller& caller, const GameServices& services = {});

// Starts the installed game; {"pid": <pid>}.
Result<Json> yarvo_game_launch(const GameCaller& caller, const LaunchRequest& request,
                               const GameServices& services = {});

// The launch itself, after nothing: runs the policy, the checks, the
// prelaunch program, starts the game and its monitor.
Result<Json> launch_game(const GameCaller& caller, const LaunchRequest& request,
                         const GameServices& services);

// `run_prelaunch`: runs "<game folder>/prelaunch" when it is a file, without
// the sign-in ticket in its environment, and waits until it ends or kills it
// at `limit`.
void run_prelaunch(const std::filesystem::path& game_dir, std::chrono::milliseconds limit);

}  // namespace yarvo::game
