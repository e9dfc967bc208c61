#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "game-client/src/download/http_client.h"
#include "game-client/src/install/job.h"
#include "game-client/src/manifest/checks.h"
#include "support/guarded.h"
#include "support/url.h"

namespace yarvo::game {

// The shared handles of one install job; the worker keeps its own
// references, so a replaced job lives until its worker ends.
struct InstallJobHandles {
  std::shared_ptr<JobControl> control;
  std::shared_ptr<Guarded<JobStatus>> status;
  std::shared_ptr<std::atomic<bool>> done;
};

// What the worker fixes for a job. The shell uses shell_worker_settings();
// tests shorten the waits and allow their loopback server.
struct WorkerSettings {
  AddressPolicy policy;
  HttpClientSettings http;
  std::chrono::milliseconds retry_delay{800};
  std::uint32_t attempts = 5;
  std::uint64_t buffer_size = 262'144;
  std::uint64_t largest_manifest = 8'388'608;
};

// The build's download hosts, comma-separated.
std::string download_host_list();

// The shell's settings: the download host list, "/downloads/", no loopback
// http, proxies from the process environment.
WorkerSettings shell_worker_settings();

// Fetches, reads and checks the manifest, runs the install, and makes sure
// every outcome reaches on_progress exactly once as a final state; sets
// `done` last. Runs on the job's own thread.
void game_install_worker(const Url& manifest_address, const std::filesystem::path& game_dir,
                         const std::string& pack, InstallJobHandles job, const ProgressCallback& on_progress,
                         WorkerSettings settings);

}  // namespace yarvo::game
