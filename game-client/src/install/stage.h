#pragma once

#include <filesystem>

#include "game-client/src/install/options.h"
#include "game-client/src/install/progress.h"

namespace yarvo::game {

// What becomes of a staged part: moved into place as the file itself, or
// copied into a joined file and then deleted.
enum class StagedPartUse { whole_file, joined };

// Brings one part into the staging folder as "<sha256>.ok", resuming a
// "<sha256>.part" left by an earlier try or run, with growing waits between
// tries, and verifying it before it counts as done.
GameResult<Unit> stage_part(const PlannedPart& part, const std::filesystem::path& staging_folder,
                            const InstallOptions& options, InstallProgress& progress, StagedPartUse use);

}  // namespace yarvo::game
