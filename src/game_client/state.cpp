/*
 * Builds the fixed job statuses and the handles of a new job, whose status starts as "preparing"
 * for its pack.
 */
#include "src/game_client/state.h"

namespace yarvo::game {

JobStatus initial_job_status(const std::string& pack) {
  JobStatus status;
  status.state = "preparing";
  status.pack = pack;
  return status;
}

JobStatus idle_job_status() {
  JobStatus status;
  status.state = "idle";
  return status;
}

JobStatus empty_job_status() { return JobStatus{}; }

InstallJobHandles make_game_job(const std::string& pack) {
  // The done flag starts false, so the job counts as running before its worker has begun.
  return InstallJobHandles{std::make_shared<JobControl>(),
                           std::make_shared<Guarded<JobStatus>>(initial_job_status(pack)),
                           std::make_shared<std::atomic<bool>>(false)};
}

}  // namespace yarvo::game
