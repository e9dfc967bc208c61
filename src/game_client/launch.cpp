#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "game-client/src/install/record.h"
#include "game-client/src/manifest/checks.h"
#include "src/game_client/commands.h"
#include "support/spawn.h"

namespace yarvo::game {

namespace {

// Only the game may see the sign-in ticket; every other child of ours
// starts without it, whatever our own environment holds.
constexpr const char* kTicketVariable = "YARVO_SSO_TICKET";

bool names_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Steps after the policy, the folder and the busy check, up to the start of
// the game; the caller holds the launch turn.
Result<Json> start_game(const LaunchRequest& request, const std::filesystem::path& game_dir,
                        const GameServices& services) {
  const std::vector<std::string> arguments =
      YARVO_TRY(game_launch_arguments(request, services.environment("YARVO_GAME_GPU_ADAPTER")));
  if (request.ticket && !is_ticket_shape(*request.ticket)) {
    return Err{game_error_json("ticket-invalid", "the sign-in ticket has an unexpected shape")};
  }
  const auto record = read_install_record(game_dir);
  if (!record) return Err{game_error_json("not-installed", "the game is not installed")};
  const auto& relative = record->executable;
  if (!relative || !is_safe_relative_path(*relative) || !record->files.contains(*relative)) {
    return Err{game_error_json("not-installed", "no verified executable is recorded")};
  }
  const std::filesystem::path install_dir = game_dir / "client";
  const std::filesystem::path executable = install_dir / *relative;
  if (!names_regular_file(executable))
    return Err{game_error_json("not-installed", *relative + " is missing")};

  run_prelaunch(game_dir, services.prelaunch_limit);

  SpawnOptions options;
  options.argv.push_back(executable.native());
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.cwd = install_dir.native();
  std::vector<std::pair<std::string, std::string>> set;
  if (request.ticket) set.emplace_back(kTicketVariable, *request.ticket);
  options.env = environment_with({kTicketVariable}, set);
  options.new_process_group = true;
  auto child = spawn_child(options);
  if (!child) {
    return Err{game_error_json("launch-failed", *relative + ": " + child.error())};
  }
  const auto pid = static_cast<std::uint32_t>(child->pid);
  services.running_game->record(pid);
  // Without a monitor the slot would stay full for good: it is given back at once.
  if (!monitor_game_exit(services.running_game, child->pid)) services.running_game->clear_if(pid);
  return Json{{"pid", pid}};
}

}  // namespace

void run_prelaunch(const std::filesystem::path& game_dir, std::chrono::milliseconds limit) {
  const std::filesystem::path program = game_dir / "prelaunch";
  if (!names_regular_file(program)) return;
  SpawnOptions options;
  options.argv = {program.native()};
  options.env = environment_with({kTicketVariable});
  auto child = spawn_child(options);
  if (!child) return;
  const auto started = std::chrono::steady_clock::now();
  while (true) {
    if (std::chrono::steady_clock::now() - started >= limit) {
      ::kill(child->pid, SIGKILL);
      (void)wait_child(child->pid);
      return;
    }
    int status = 0;
    const pid_t answer = ::waitpid(child->pid, &status, WNOHANG);
    if (answer == child->pid) return;
    // Nobody left to wait for: waiting on would only hold the launch.
    if (answer < 0 && errno == ECHILD) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

Result<Json> launch_game(const GameCaller& caller, const LaunchRequest& request,
                         const GameServices& services) {
  YARVO_TRY(engine::engine_policy_check(caller.policy));
  const std::filesystem::path game_dir = YARVO_TRY(game_folder(services.environment));
  // One launch at a time from the check until the pid is recorded: a second
  // caller waits its turn and then sees the game that the first started.
  std::lock_guard turn(services.running_game->launch_turn());
  if (const auto pid = services.running_game->pid()) {
    return Err{game_error_json("busy", "the game is already running (pid " + std::to_string(*pid) + ")")};
  }
  return start_game(request, game_dir, services);
}

Result<Json> yarvo_game_launch(const GameCaller& caller, const LaunchRequest& request,
                               const GameServices& services) {
  return launch_game(caller, request, services);
}

}  // namespace yarvo::game
