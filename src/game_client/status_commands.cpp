/*
 * Answers two read-only questions from the page: how the install job and the game are doing, and
 * what is installed on disk. The status command reads the shared state and the running game's
 * slot; the detect command reads only the game folder and its install record, so it needs no job
 * and takes no GameState lock.
 */
#include <filesystem>

#include "game-client/src/install/record.h"
#include "game-client/src/manifest/checks.h"
#include "src/game_client/commands.h"
#include "support/text.h"

namespace yarvo::game {

namespace {

// A path on Linux may hold bytes that are not UTF-8, which JSON text cannot carry.
std::string display_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

// A record alone is not enough: it must name a safe relative executable and at least one pack, and
// that file must exist. The check of the path comes before it is joined to the folder.
bool is_installed(const Record& record, const std::filesystem::path& install_dir) {
  if (!record.executable || !is_safe_relative_path(*record.executable) || record.packs.empty()) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(install_dir / *record.executable, error);
}

}  // namespace

Result<Json> yarvo_game_status(SharedGameState& state, const GameCaller& caller,
                               const GameServices& services) {
  YARVO_TRY(engine::engine_policy_check(caller.policy));
  auto held = state.lock();
  if (!held) return Err{game_error_json("internal", "state")};
  auto value = game_progress_value(game_job_status((*held)->job));
  if (!value) return Err{game_error_json("internal", value.error())};
  // Read under the GameState lock: lock order GameState, then the slot.
  const auto pid = services.running_game->pid();
  (*value)["game_running"] = pid.has_value();
  (*value)["game_pid"] = pid.value_or(0);
  return std::move(*value);
}

Result<Json> yarvo_game_detect(const GameCaller& caller, const GameServices& services) {
  YARVO_TRY(engine::engine_policy_check(caller.policy));
  const std::filesystem::path game_dir = YARVO_TRY(game_folder(services.environment));
  const std::filesystem::path install_dir = game_dir / "client";
  try {
    Json answer{{"path", display_text(install_dir)},
                {"root", display_text(game_dir)},
                {"partialBytes", partial_download_bytes(game_dir)},
                {"platform", "linux"}};
    // Both branches fill the same members, so the page finds them whether or not a record was
    // read. With a record whose executable was deleted, "installed" is false but the version is
    // still given.
    if (const auto record = read_install_record(game_dir)) {
      answer["installed"] = is_installed(*record, install_dir);
      answer["version"] = record->version;
      answer["executable"] = record->executable ? Json(*record->executable) : Json(nullptr);
      answer["packs"] = record->packs;
    } else {
      answer["installed"] = false;
      answer["version"] = nullptr;
      answer["executable"] = nullptr;
      answer["packs"] = Json::array();
    }
    return answer;
  } catch (const std::exception& error) {
    return Err{game_error_json("internal", error.what())};
  }
}

}  // namespace yarvo::game
