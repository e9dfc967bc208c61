#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "src/game_client/state.h"
#include "support/json.h"
#include "support/result.h"

namespace yarvo::game {

// The game-client family's command error text: {"code":"...","message":"..."}.
std::string game_error_json(const std::string& code, const std::string& message);

using EnvironmentGetter = std::function<const char*(const char* name)>;

// The per-user game folder (YARVO_GAME_DIR, else XDG_DATA_HOME or
// HOME/.local/share, + yarvo/battle); never created here. The error is the
// command error text {"no-folder", "no per-user folder"}.
Result<std::filesystem::path> game_folder(const EnvironmentGetter& environment);
Result<std::filesystem::path> game_folder();  // from the process environment

// A copy of the job's status: idle without a job, empty when its lock is
// poisoned. The caller holds the GameState lock.
JobStatus game_job_status(const std::optional<InstallJobHandles>& job);

// The status as a command answer (members in byte order); the error is the
// JSON writer's text.
Result<Json> game_progress_value(const JobStatus& status);

// The status as the progress event's payload (members in the record's order).
OrderedJson game_progress_payload(const JobStatus& status);

// The detect command's "partialBytes": sizes of the "*.part" entries of the
// staging folder, links not followed; 0 when it cannot be listed.
std::uint64_t partial_download_bytes(const std::filesystem::path& game_dir);

}  // namespace yarvo::game
