#pragma once

#include <optional>

#include "game-client/src/install/job.h"
#include "game-client/src/install/worker.h"
#include "support/guarded.h"

namespace yarvo::game {

// The game-client family's shared state, registered once per process behind
// a Guarded (lock order: this, then a job's status lock).
struct GameState {
  // One install job: its control flags, its last reported status, and the
  // flag its worker sets when it ends.
  std::optional<InstallJobHandles> job;  // replaced by every accepted install, never cleared
};

using SharedGameState = Guarded<GameState>;

// The three fixed statuses of the command side.
JobStatus initial_job_status(const std::string& pack);  // "preparing"
JobStatus idle_job_status();                            // no job
JobStatus empty_job_status();                           // the job's status lock is poisoned

// A fresh job with the initial status for `pack`.
InstallJobHandles make_game_job(const std::string& pack);

}  // namespace yarvo::game
