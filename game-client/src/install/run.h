#pragma once

#include <cstdint>
#include <string>

#include "game-client/src/install/options.h"
#include "game-client/src/install/record.h"
#include "game-client/src/manifest/manifest.h"

namespace yarvo::game {

// Brings the game folder to what the manifest gives for `pack` and the packs
// it requires: plans what is missing, stages and verifies every part, joins,
// places, and records each file. A run that was cut off continues where the
// last one stopped. The manifest must have passed validate_manifest.
GameResult<Record> run_install(const InstallOptions& options, const Manifest& manifest,
                               const Url& manifest_address, const std::string& pack,
                               const ProgressCallback& on_progress);

// Whole seconds since 1970 on the wall clock; 0 before that.
std::uint64_t unix_seconds();

// The lock file that keeps two processes from installing into one game
// folder at the same time.
inline constexpr const char* kInstallLockName = ".install.lock";

}  // namespace yarvo::game
