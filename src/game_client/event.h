#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "game-client/src/install/job.h"
#include "src/game_client/state.h"
#include "support/event_sink.h"
#include "support/guarded.h"
#include "support/in_flight.h"
#include "support/url.h"

namespace yarvo::game {

inline constexpr const char* kGameProgressEvent = "yarvo-game-progress";

// Progress events of one job that may be on their way to the page and not
// yet run there before the worker waits for the page.
inline constexpr std::size_t kGameProgressWindow = 256u << 10;
// The longest the worker waits for the page to make room for one event.
inline constexpr std::chrono::milliseconds kGameProgressWait{2000};

// Where an install job's progress goes: the job's status and the window
// that started it; the job's control, which a wait for the page hears.
struct ProgressContext {
  std::shared_ptr<Guarded<JobStatus>> status;
  std::shared_ptr<EventSink> sink;
  std::string window_label;
  std::shared_ptr<InFlight> in_flight = InFlight::create(kGameProgressWindow);
  std::shared_ptr<const JobControl> control = nullptr;  // none: nothing to hear
  std::chrono::milliseconds page_wait = kGameProgressWait;
  // Set when a wait for the page ran out: the later reports only look for
  // room, without waiting, until the page has caught up again.
  std::shared_ptr<std::atomic<bool>> page_stalled = std::make_shared<std::atomic<bool>>(false);
};

// Stores the status in the job (skipped when its lock is poisoned) and
// sends "yarvo-game-progress" to the window; a failure to send is dropped.
// While the page is a window of events behind (its script busy), the worker
// waits here: the install then goes at the page's pace instead of piling
// events up in front of it. The wait ends at `page_wait`, or at once while
// the page has asked for a pause or a cancel, so that the run gets to its
// pause gate whatever the page does. Without room by then the event is
// dropped (the stored status still has it, and a later report brings the
// news), unless it is one no later report follows: "paused" and the final
// state, which are sent all the same. So no more than the window plus one
// event a pause and one a job is ever on its way. Once a wait has run out,
// the worker waits no more for that page until it has caught up: a page
// that runs nothing costs the install one wait, not one per report.
void emit_game_progress(const ProgressContext& context, const JobStatus& status);

// The install command's steps after its checks: under one hold of the
// GameState lock, refuses while a job runs, puts a new job in place and
// starts its worker on a detached thread. The error is the command error
// text ("internal"/"state" or "busy"/"an install is already running").
Result<Unit> start_install_job(SharedGameState& state, std::shared_ptr<EventSink> sink,
                               const std::string& window_label, const Url& manifest_address,
                               const std::filesystem::path& game_dir, const std::string& pack,
                               WorkerSettings settings);

}  // namespace yarvo::game
