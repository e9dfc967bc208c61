#pragma once

#include <filesystem>

#include "game-client/src/install/disk_chores.h"
#include "game-client/src/install/options.h"
#include "game-client/src/install/progress.h"

namespace yarvo::game {

// Brings one part into the staging folder as "<sha256>.ok", resuming a
// "<sha256>.part" left by an earlier try or run, with growing waits between
// tries, and verifying it before it counts as done. With `write_back`, the
// received bytes are sent on their way to the disk as they come (for a part
// that becomes the file itself); without, they are left to the page cache
// (for a part that is joined and then deleted).
GameResult<Unit> stage_part(const PlannedPart& part, const std::filesystem::path& staging_folder,
                            const InstallOptions& options, InstallProgress& progress, DiskChores* write_back);

}  // namespace yarvo::game
