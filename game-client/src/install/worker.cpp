/*
 * Runs one install job from start to end: it fetches the manifest, parses and validates it, and
 * hands it to run_install together with options built from the worker settings. One HTTP client
 * serves both the manifest and the parts, and gives up waiting once the job's cancel flag is set.
 * Failures travel back as results, and game_install_worker turns those not yet reported into a
 * last progress event.
 */
#include "game-client/src/install/worker.h"

#include <cstdlib>

#include "game-client/src/download/download_part.h"
#include "game-client/src/install/progress.h"
#include "game-client/src/install/run.h"
#include "game-client/src/manifest/manifest.h"
#include "src/config/build_settings.h"

namespace yarvo::game {
namespace {

// Keeps at most one byte more than `largest`, which is enough to tell a full body from one too
// long. With a limit of 100, a body of exactly 100 bytes stays in the loop until a read gives 0
// and is returned; a 101st byte ends the loop with the error.
GameResult<std::string> read_manifest_body(BodyStream& body, std::uint64_t largest) {
  std::string text;
  char buffer[65536];
  while (text.size() <= largest) {
    auto count = body.read(buffer, sizeof buffer);
    if (!count) return Err{game_error("network", "manifest: " + count.error())};
    if (*count == 0) return text;
    text.append(buffer, std::min<std::size_t>(*count, largest + 1 - text.size()));
  }
  return Err{game_error("manifest-invalid", "manifest is too large")};
}

GameResult<Unit> install(const Url& manifest_address, const std::filesystem::path& game_dir,
                         const std::string& pack, const InstallJobHandles& job,
                         const ProgressCallback& on_progress, const WorkerSettings& settings) {
  YARVO_TRY(check_download_address(settings.policy, manifest_address));
  HttpClientSettings http = settings.http;
  // A cancel ends a stalled wait at once instead of after its time-out.
  http.interrupted = [control = job.control] { return control->cancelled.load(); };
  InstallHttpClient client(std::move(http));
  // A failure seen while the job is being cancelled is the cancellation: the
  // client gives up its wait as soon as the cancel is set.
  const auto or_cancelled = [&](GameError error) {
    return job.control->cancelled.load() ? cancelled_error() : std::move(error);
  };
  auto response = download_part(client, manifest_address.href(), 0);
  if (!response) return Err{or_cancelled(response.error())};
  auto body = read_manifest_body(*response->body, settings.largest_manifest);
  if (!body) return Err{or_cancelled(body.error())};
  response->body.reset();
  auto manifest = read_manifest(*body);
  if (!manifest)
    return Err{game_error("manifest-invalid", "manifest is not valid: " + manifest.error().text())};
  YARVO_TRY(validate_manifest(*manifest, manifest_address, settings.policy));

  InstallOptions options;
  options.retry_delay = settings.retry_delay;
  options.attempts = settings.attempts;
  options.buffer_size = settings.buffer_size;
  options.fetcher = fetcher_over(client);
  options.control = job.control;
  options.game_dir = game_dir;
  options.policy = settings.policy;
  // The returned record is not needed here: run_install has already written it to the game folder.
  YARVO_TRY(run_install(options, *manifest, manifest_address, pack, on_progress));
  return Unit{};
}

}  // namespace

// The service's own domain: the service host and the download hosts lie under it.
std::string download_host_list() { return std::string(config::kServiceDomain); }

WorkerSettings shell_worker_settings() {
  WorkerSettings settings;
  settings.policy = AddressPolicy{parse_host_list(download_host_list()), {"/downloads/"}, false};
  settings.http.proxy = proxy_from_environment([](const char* name) { return std::getenv(name); });
  return settings;
}

void game_install_worker(const Url& manifest_address, const std::filesystem::path& game_dir,
                         const std::string& pack, InstallJobHandles job, const ProgressCallback& on_progress,
                         WorkerSettings settings) {
  // 1. The status the command set ("preparing") is the first event.
  JobStatus first;
  // The hold on the status ends with this statement, so on_progress runs without it and can take
  // the lock itself.
  if (auto held = job.status->lock()) first = **held;
  on_progress(first);

  auto outcome = install(manifest_address, game_dir, pack, job, on_progress, settings);
  if (!outcome) {
    // run_install reports a part that fails to stage or a file that fails to be placed, but
    // returns others, such as a busy game folder, without an event. The shared status tells the
    // two apart, so that an end already reported is not sent twice.
    bool reported = false;
    if (auto held = job.status->lock()) reported = (*held)->state == "cancelled" || (*held)->state == "error";
    if (!reported) {
      JobStatus failed;
      failed.state = outcome.error().code == "cancelled" ? "cancelled" : "error";
      failed.pack = pack;
      failed.code = outcome.error().code;
      failed.message = outcome.error().message;
      on_progress(failed);
    }
  }
  // Set last, on success and failure alike, so the final event has been delivered by the time done
  // reads true.
  job.done->store(true);
}

}  // namespace yarvo::game
