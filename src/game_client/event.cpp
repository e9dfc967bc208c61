/*
 * Carries an install job's status from its worker thread to the page, and starts that worker.
 * start_install_job puts fresh job handles into the shared state and gives a detached thread a
 * ProgressContext built from them; the worker's reports then go through emit_game_progress, which
 * stores the status first and sends the event second. The handles are shared pointers, so a
 * command that reads the job sees what the worker last stored.
 */
#include "src/game_client/event.h"

#include <thread>

#include "src/game_client/status.h"

namespace yarvo::game {

namespace {

// States that no report follows until the page acts (a pause) or ever (the
// end of the job): the page has no later event to learn them from.
bool no_report_follows(const JobStatus& status) {
  return status.state == "paused" || status.state == "done" || status.state == "error" ||
         status.state == "cancelled";
}

}  // namespace

void emit_game_progress(const ProgressContext& context, const JobStatus& status) {
  // The status lock ends with this statement, so nobody who asks for the status is held up while
  // the worker waits for the page below.
  if (auto held = context.status->lock()) **held = status;
  if (!context.sink) return;
  // Stays empty until the event is counted as on its way; the catch below gives back only what was
  // counted.
  std::function<void()> ran;
  try {
    const OrderedJson payload = game_progress_payload(status);
    if (context.in_flight) {
      const std::size_t weight = to_compact_json(payload).size();
      const auto page_asked = [control = context.control] {
        return control && (control->paused.load() || control->cancelled.load());
      };
      const bool stalled = context.page_stalled && context.page_stalled->load();
      const bool room = context.in_flight->wait_for_room(
          stalled ? std::chrono::milliseconds(0) : context.page_wait, page_asked);
      // Room clears the mark. A wait cut short by a pause or cancel does not set it, as that says
      // nothing about the page's pace.
      if (context.page_stalled) context.page_stalled->store(!room && !page_asked());
      if (!room && !no_report_follows(status)) return;
      ran = context.in_flight->send(weight);
    }
    context.sink->emit_to_then(context.window_label, kGameProgressEvent, payload, ran);
  } catch (...) {
    // The worker is not told about a lost event; it does not count as on
    // its way either.
    if (ran) ran();
  }
}

Result<Unit> start_install_job(SharedGameState& state, std::shared_ptr<EventSink> sink,
                               const std::string& window_label, const Url& manifest_address,
                               const std::filesystem::path& game_dir, const std::string& pack,
                               WorkerSettings settings) {
  InstallJobHandles job;
  {
    auto held = state.lock();
    if (!held) return Err{game_error_json("internal", "state")};
    if ((*held)->job && !(*held)->job->done->load()) {
      return Err{game_error_json("busy", "an install is already running")};
    }
    job = make_game_job(pack);
    (*held)->job = job;
  }
  ProgressContext context{
      .status = job.status, .sink = std::move(sink), .window_label = window_label, .control = job.control};
  // Everything is captured by value because the thread outlives this call; its copy of the handles
  // also keeps the job alive after a later install replaces it in the state.
  std::thread([manifest_address, game_dir, pack, handles = job, context = std::move(context),
               settings = std::move(settings)]() mutable {
    game_install_worker(
        manifest_address, game_dir, pack, handles,
        [&context](const JobStatus& status) { emit_game_progress(context, status); }, std::move(settings));
  }).detach();
  return Unit{};
}

}  // namespace yarvo::game
