#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "game-client/src/install/worker.h"
#include "src/game_client/event.h"
#include "src/game_client/status.h"
#include "tests/support/waiting.h"
#include "tests/unit/game_client/install_fixture.h"

namespace yarvo::game {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// Keeps every event in the order it came. The worker adds events while the test reads them, hence
// the lock around both.
class RecordingSink : public EventSink {
 public:
  void emit_to(const std::string& label, const std::string& event, const OrderedJson& payload) override {
    std::lock_guard guard(mutex_);
    events_.push_back({label, event, payload});
  }
  void emit_all(const std::string& event, const OrderedJson& payload) override {
    emit_to("*", event, payload);
  }
  struct Event {
    std::string label, name;
    OrderedJson payload;
  };
  // Returns a copy made under the lock, so a test can walk it while the worker goes on adding.
  std::vector<Event> events() const {
    std::lock_guard guard(mutex_);
    return events_;
  }
  std::vector<std::string> states() const {
    // Takes no lock here: events() does that, and locking the same std::mutex twice on one thread
    // is not allowed.
    std::vector<std::string> out;
    for (const Event& e : events()) out.push_back(e.payload["state"]);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// Writes the object form that read_manifest takes. The linux executable is read without a test, so
// the manifest must have one. url and parts are written only when present.
std::string manifest_json(const Manifest& m) {
  Json packs = Json::object();
  for (const auto& [name, pack] : m.packs) {
    Json files = Json::array();
    for (const FileEntry& f : pack.files) {
      Json file{{"path", f.path}, {"size", f.size}, {"sha256", f.sha256}, {"exec", f.exec}};
      if (f.url) file["url"] = *f.url;
      if (f.parts) {
        file["parts"] = Json::array();
        for (const PartEntry& p : *f.parts)
          file["parts"].push_back({{"url", p.url}, {"size", p.size}, {"sha256", p.sha256}});
      }
      files.push_back(file);
    }
    packs[name] = {{"requires", pack.requirements}, {"planned", pack.planned}, {"files", files}};
  }
  return Json{{"schema", m.schema},
              {"product", m.product},
              {"version", m.version},
              {"executable", {{"linux", *m.executable.linux}}},
              {"packs", packs}}
      .dump();
}

// A manifest body of `count` blanks: as long as it is, and not JSON.
void write_blanks(const std::filesystem::path& path, std::size_t count) {
  std::ofstream out(path, std::ios::binary);
  std::fill_n(std::ostreambuf_iterator<char>(out), count, ' ');
}

// Joins the shared game state and a recording sink to the server and folders of the base fixture.
// Call serve() first, then change manifest_ if needed, then publish(), then install().
class Worker : public InstallFixture {
 protected:
  void publish() {
    // Writes manifest_ as it stands now, so later changes to it do not reach the server. The
    // stream closes at the end of the statement, before a worker can ask for the file.
    std::ofstream(root_ / "downloads/v1/manifest.json", std::ios::binary) << manifest_json(manifest_);
  }

  WorkerSettings settings() {
    WorkerSettings s;
    s.policy = policy();
    // Short, so that a test with a retry does not spend its time waiting.
    s.retry_delay = 10ms;
    return s;
  }

  // Starts the job through the state as the install command does, and waits
  // for its worker to end.
  void install(const std::string& manifest_path = "/downloads/v1/manifest.json",
               const std::string& pack = "base", WorkerSettings s = {}, bool wait = true) {
    // A policy without path prefixes is taken to mean that the caller passed no settings.
    if (s.policy.path_prefixes.empty()) s = settings();
    auto started =
        start_install_job(state_, sink_, "main", *parse_url(server_.url(manifest_path)), game_dir_, pack, s);
    // A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(started) << started.error();
    if (wait) wait_until_done();
  }

  void wait_until_done() {
    // Takes the lock anew for each look and lets go in between, so polling does not keep others
    // out of the state. There must be a job already, because its handle is read without a test.
    ASSERT_TRUE(yarvo::testing::eventually([&] { return (*state_.lock())->job->done->load(); }, 60s, 5ms));
  }

  // As the control command cancels: the cancel first, then the pause off.
  void cancel() {
    // A paused worker that wakes between the two stores already finds the cancel. The other way
    // round it could take up the download again first.
    auto held = state_.lock();
    (*held)->job->control->cancelled = true;
    (*held)->job->control->paused = false;
  }

  JobStatus status_now() {
    auto held = state_.lock();
    return game_job_status((*held)->job);
  }

  SharedGameState state_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
};

TEST_F(Worker, ReportsPreparingFirstAndDoneLast) {
  serve({{"bin/game", pattern_bytes(50'000, 1), {}, true}});
  publish();
  install();
  const auto events = sink_->events();
  // Stops the test before the first and last events are read from what might be an empty list.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().payload["state"], "preparing");
  EXPECT_EQ(events.front().label, "main");
  EXPECT_EQ(events.front().name, "yarvo-game-progress");
  EXPECT_EQ(events.back().payload["state"], "done");
  EXPECT_EQ(status_now().state, "done");
  // The payload keeps the record's member order.
  std::vector<std::string> keys;
  // OrderedJson keeps the order of insertion, so this list pins the member order itself and not
  // just the set of names.
  for (const auto& item : events.back().payload.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"state", "pack", "bytes", "total", "mbps", "file", "files_done",
                                            "files_total", "code", "message"}));
}

TEST_F(Worker, FailuresBeforeTheRunEndInOneErrorEventWithZeros) {
  serve({{"a", "x", {}}});
  manifest_.packs["hd"] = Pack{{"base"}, true, {}};
  publish();
  // The limit is 8 x 1024 x 1024 = 8,388,608 bytes. One byte more is too large, while a body of
  // exactly that size is read to its end and fails as JSON instead.
  write_blanks(root_ / "downloads/v1/huge.json", 8'388'609);
  write_blanks(root_ / "downloads/v1/limit.json", 8'388'608);
  std::ofstream(root_ / "downloads/v1/broken.json", std::ios::binary) << "{\"schema\":1,";
  struct Case {
    std::string path, pack, code, message;
  };
  const std::string base = server_.url("/downloads/v1/");
  const std::vector<Case> cases = {
      {"/downloads/v1/manifest.json", "hd", "pack-planned", "pack hd is not built yet"},
      {"/downloads/v1/missing.json", "base", "http-status", base + "missing.json: HTTP 404"},
      {"/downloads/v1/huge.json", "base", "manifest-invalid", "manifest is too large"},
      {"/downloads/v1/limit.json", "base", "manifest-invalid",
       "manifest is not valid: EOF while parsing a value at line 1 column 8388608"},
      {"/downloads/v1/broken.json", "base", "manifest-invalid",
       "manifest is not valid: EOF while parsing an object at line 1 column 12"},
      {"/other/manifest.json", "base", "url-refused", "path not allowed: /other/manifest.json"},
  };
  for (const Case& c : cases) {
    // Sink and server live through all rounds, so both are compared with their counts from before
    // the round.
    const std::size_t before = sink_->events().size();
    const std::size_t requests = server_.requests().size();
    install(c.path, c.pack);
    const auto events = sink_->events();
    // The preparing event and the one error, nothing else.
    ASSERT_EQ(events.size(), before + 2) << c.path;
    const OrderedJson& last = events.back().payload;
    EXPECT_EQ(last["state"], "error");
    EXPECT_EQ(last["code"], c.code) << c.path;
    EXPECT_EQ(last["message"], c.message) << c.path;
    EXPECT_EQ(last["bytes"], 0);
    EXPECT_EQ(last["files_total"], 0);
    if (c.code == "url-refused") {
      // The address was refused before any request went out.
      EXPECT_EQ(server_.requests().size(), requests);
    }
  }
  // Reading stops at the limit: the rest of a longer body is never waited for.
  write_blanks(root_ / "downloads/v1/endless.json", 9'000'000);
  // The server goes quiet 92 bytes past the limit. The worker has enough by then to refuse the
  // body, and ending well within the 30 second stall shows that it did not wait for the rest.
  server_.set_faults(Json::array(
      {{{"path", "/downloads/v1/endless.json"}, {"stall_after", 8'388'700}, {"stall_seconds", 30}}}));
  const auto started = std::chrono::steady_clock::now();
  install("/downloads/v1/endless.json");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(sink_->events().back().payload["message"], "manifest is too large");

  server_.set_faults(Json::array({{{"path", "*"}, {"status", 503}}}));
  install();
  EXPECT_EQ(sink_->events().back().payload["code"], "server");
  // One request came from the first row of the table, for pack hd, and one from the install just
  // made.
  EXPECT_EQ(server_.requests_for("/downloads/v1/manifest.json").size(), 2u);  // no retry for the manifest
}

TEST_F(Worker, CancelDuringAStallEndsWithExactlyOneCancelledEvent) {
  serve({{"a", pattern_bytes(400'000, 2), {}}});
  publish();
  server_.set_faults(
      Json::array({{{"path", "/downloads/v1/f0.bin"}, {"stall_after", 100'000}, {"stall_seconds", 30}}}));
  // Does not wait for the end, since the cancel has to come while the worker is running.
  install("/downloads/v1/manifest.json", "base", settings(), false);
  // The first 100,000 bytes come at once; then the server goes quiet.
  ASSERT_TRUE(yarvo::testing::eventually([&] { return status_now().bytes > 0; }, 60s, 5ms));
  // Gives the worker time to use up the bytes that arrived, so that the cancel finds it waiting on
  // a silent connection.
  std::this_thread::sleep_for(500ms);
  cancel();
  const auto asked = std::chrono::steady_clock::now();
  wait_until_done();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);  // long before the 60 s body time-out
  const auto states = sink_->states();
  EXPECT_EQ(std::count(states.begin(), states.end(), "cancelled"), 1);
  EXPECT_EQ(std::count(states.begin(), states.end(), "error"), 0);
  EXPECT_EQ(states.back(), "cancelled");
  EXPECT_EQ(sink_->events().back().payload["message"], "cancelled by the user");
  EXPECT_EQ(status_now().state, "cancelled");
}

TEST_F(Worker, CancelWhileTheManifestIsFetchedEndsWithTheOneCancelledEvent) {
  serve({{"a", "x", {}}});
  publish();
  const std::vector<Json> stalls = {
      {{"head_delay", 30}},                            // waiting for the answer's head
      {{"stall_after", 0}, {"stall_seconds", 30}},     // the head came, the body does not
      {{"stall_after", 100}, {"stall_seconds", 30}}};  // part of the body came
  // Taken by value because the path is added to it below; the label is made before that and shows
  // just the stall.
  for (Json stall : stalls) {
    const std::string label = stall.dump();
    stall["path"] = "/downloads/v1/manifest.json";
    server_.set_faults(Json::array({stall}));
    const std::size_t before = sink_->events().size();
    // The test goes on once the server's count of remaining times for this fault is 0. While that
    // entry is missing, the default of 1 reads as not met yet.
    install("/downloads/v1/manifest.json", "base", settings(), false);
    // The worker's request for the manifest has met its stall.
    ASSERT_TRUE(yarvo::testing::eventually([&] { return server_.faults().at(0).value("times", 1) == 0; }))
        << label;
    cancel();
    const auto asked = std::chrono::steady_clock::now();
    wait_until_done();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s) << label;
    const auto events = sink_->events();
    std::vector<std::string> states;
    // Looks only at the events of this round, as the sink still holds those of the earlier ones.
    for (std::size_t i = before; i < events.size(); ++i) states.push_back(events[i].payload["state"]);
    EXPECT_EQ(states, (std::vector<std::string>{"preparing", "cancelled"})) << label;
    EXPECT_EQ(events.back().payload["code"], "cancelled") << label;
    EXPECT_EQ(events.back().payload["message"], "cancelled by the user") << label;
    EXPECT_EQ(status_now().state, "cancelled") << label;
    // A cancel before the manifest is there leaves no game folder behind.
    EXPECT_FALSE(std::filesystem::exists(game_dir_)) << label;
  }
}

TEST_F(Worker, CancelOfAPausedJobWakesItAndEndsIt) {
  serve({{"a", pattern_bytes(2'000'000, 3), {}}});
  publish();
  // Slowed down so that the download is still going when the pause is set.
  server_.set_faults(Json::array({{{"path", "/downloads/v1/f0.bin"}, {"throttle_bps", 1'000'000}}}));
  install("/downloads/v1/manifest.json", "base", settings(), false);
  ASSERT_TRUE(yarvo::testing::eventually([&] { return status_now().bytes > 0; }, 60s, 5ms));
  { (*state_.lock())->job->control->paused = true; }
  // Waits until the worker has reported the pause itself, so the cancel meets a job at rest and
  // has to wake it.
  ASSERT_TRUE(yarvo::testing::eventually([&] { return status_now().state == "paused"; }, 60s, 5ms));
  cancel();
  wait_until_done();
  const auto states = sink_->states();
  EXPECT_EQ(std::count(states.begin(), states.end(), "cancelled"), 1);
  EXPECT_EQ(states.back(), "cancelled");
}

TEST_F(Worker, ANewInstallIsRefusedWhileOneRunsAndAcceptedAfter) {
  serve({{"a", pattern_bytes(300'000, 4), {}}});
  publish();
  server_.set_faults(Json::array({{{"path", "/downloads/v1/f0.bin"}, {"throttle_bps", 1'000'000}}}));
  install("/downloads/v1/manifest.json", "base", settings(), false);
  // Called directly because install() expects every start to succeed.
  auto second = start_install_job(state_, sink_, "main", manifest_address(), game_dir_, "base", settings());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), R"({"code":"busy","message":"an install is already running"})");
  wait_until_done();
  // The finished job stays in the state, and its done flag is what lets a new one take its place.
  install();
  EXPECT_EQ(status_now().state, "done");
}

TEST(GameState, StatusValuesAndTheirJson) {
  // No job at all reads as idle, while a fresh job reads as preparing before any worker has
  // touched it.
  EXPECT_EQ(game_job_status(std::nullopt), idle_job_status());
  InstallJobHandles job = make_game_job("base");
  EXPECT_EQ(game_job_status(job).state, "preparing");
  EXPECT_EQ(game_job_status(job).pack, "base");
  job.status->poison();
  // A status behind a poisoned lock cannot be read and is answered with the empty status, not the
  // idle one.
  EXPECT_EQ(game_job_status(job), empty_job_status());

  auto idle = game_progress_value(idle_job_status());
  ASSERT_TRUE(idle);
  // This value lists its members by name, unlike the event payload, which keeps the record's
  // order.
  EXPECT_EQ(to_compact_json(*idle),
            R"({"bytes":0,"code":null,"file":"","files_done":0,"files_total":0,"mbps":0.0,"message":null,)"
            R"("pack":"","state":"idle","total":0})");
  JobStatus odd = idle_job_status();
  // JSON has no way to write infinity, so both forms must turn the rate into null.
  odd.mbps = std::numeric_limits<double>::infinity();
  odd.code = "x";
  EXPECT_TRUE(game_progress_value(odd)->at("mbps").is_null());
  EXPECT_TRUE(game_progress_payload(odd)["mbps"].is_null());
  EXPECT_EQ(game_progress_payload(odd)["code"], "x");
  EXPECT_EQ(game_error_json("busy", "an install is already running"),
            R"({"code":"busy","message":"an install is already running"})");
  EXPECT_EQ(game_error_json("a\"b", "c"), R"({"code":"a\"b","message":"c"})");
}

TEST(GameState, APoisonedJobLockSkipsTheStoreButStillSends) {
  auto sink = std::make_shared<RecordingSink>();
  InstallJobHandles job = make_game_job("base");
  job.status->poison();
  JobStatus running = initial_job_status("base");
  running.state = "running";
  // Sending does not depend on the store: the event goes out although the status behind the
  // poisoned lock cannot be updated.
  emit_game_progress(ProgressContext{job.status, sink, "main"}, running);
  ASSERT_EQ(sink->events().size(), 1u);
  EXPECT_EQ(sink->events()[0].payload["state"], "running");

  SharedGameState state;
  state.poison();
  auto refused = start_install_job(state, sink, "main", *parse_url("https://example.com/downloads/m.json"),
                                   "/tmp/x", "base", WorkerSettings{});
  // With the shared state poisoned the start is refused with an error, so no second job can slip
  // in beside one that cannot be seen.
  EXPECT_EQ(refused.error(), R"({"code":"internal","message":"state"})");
}

// A page whose script is busy: events are taken, none is reported run until
// it catches up.
class BusyPage : public EventSink {
 public:
  void emit_to(const std::string&, const std::string&, const OrderedJson&) override { ++sent; }
  void emit_all(const std::string&, const OrderedJson&) override { ++sent; }
  // Keeps the callback that would tell the sender its event has run. Until that is called, the
  // bytes of the event count as still on their way.
  void emit_to_then(const std::string&, const std::string&, const OrderedJson& payload,
                    std::function<void()> ran) override {
    std::lock_guard guard(mutex);
    ++sent;
    pending.push_back(std::move(ran));
    last_bytes = payload["bytes"];
  }
  void catch_up() {
    std::vector<std::function<void()>> run;
    {
      std::lock_guard guard(mutex);
      // Takes the callbacks out under the lock and runs them without it. One of them may let the
      // worker go on, whose next event needs this mutex.
      run.swap(pending);
    }
    for (auto& ran : run) ran();
  }
  // Atomic because the test reads it while the worker sends. last_bytes is plain and is read after
  // the worker has been joined.
  std::atomic<int> sent{0};
  std::mutex mutex;
  std::vector<std::function<void()>> pending;
  std::uint64_t last_bytes = 0;
};

TEST(GameProgress, TheWorkerWaitsForABusyPageInsteadOfPilingEventsUp) {
  auto page = std::make_shared<BusyPage>();
  InstallJobHandles job = make_game_job("base");
  // The page catches up well within the wait: no event is given up on.
  const ProgressContext context{.status = job.status, .sink = page, .window_label = "main", .page_wait = 1h};
  constexpr int kReports = 20'000;  // some 5 MB of events
  std::atomic<int> reported{0};
  std::thread worker([&] {
    JobStatus status = initial_job_status("base");
    status.state = "running";
    for (int i = 1; i <= kReports; ++i) {
      status.bytes = static_cast<std::uint64_t>(i);
      emit_game_progress(context, status);
      // Set after the call returns, so while the worker is held it shows the last report that got
      // through, and the one being held is the next.
      reported = i;
    }
  });
  // Held once it stops getting further.
  const int held_at = static_cast<int>(
      yarvo::testing::comes_to_rest([&] { return std::size_t(reported.load()); }).value_or(0));
  EXPECT_GT(held_at, 0);
  EXPECT_LT(held_at, kReports);
  // Counted at 200 bytes an event, what was sent stays below twice the window, so the worker is
  // held by the amount on its way and not by a mere count.
  EXPECT_LT(static_cast<std::size_t>(page->sent.load()) * 200, 2 * kGameProgressWindow);
  // The store happens before the wait: the status command sees the latest.
  EXPECT_EQ(game_job_status(job).bytes, static_cast<std::uint64_t>(held_at + 1));
  // Catching up once frees the window just for the next batch, so it is repeated until the worker
  // has made its last report.
  EXPECT_TRUE(yarvo::testing::eventually(
      [&] {
        if (reported >= kReports) return true;
        page->catch_up();
        return false;
      },
      60s, 1ms));
  // After the join nobody else writes to the page, and its counters can be compared.
  worker.join();
  page->catch_up();
  EXPECT_EQ(page->sent.load(), kReports);
  EXPECT_EQ(page->last_bytes, static_cast<std::uint64_t>(kReports));
}

// A page whose script hangs: it takes events and never runs one.
class PageThatRunsNothing : public EventSink {
 public:
  void emit_to(const std::string& label, const std::string& event, const OrderedJson& payload) override {
    // Plain sends come without a callback, which is why the null test is needed wherever callbacks
    // are run.
    emit_to_then(label, event, payload, nullptr);
  }
  void emit_all(const std::string& event, const OrderedJson& payload) override {
    emit_to_then("*", event, payload, nullptr);
  }
  void emit_to_then(const std::string&, const std::string&, const OrderedJson& payload,
                    std::function<void()> ran) override {
    {
      std::lock_guard guard(mutex_);
      states_.push_back(payload["state"]);
      if (!recovered_) {
        unrun_.push_back(std::move(ran));
        return;
      }
    }
    // Reached after recover(), outside the lock, so the callback is free to cause another event.
    if (ran) ran();
  }
  std::vector<std::string> states() const {
    std::lock_guard guard(mutex_);
    return states_;
  }
  // Only to let a worker go that a fault left waiting, so the test ends: the
  // page runs what it holds and all that comes after.
  void recover() {
    std::vector<std::function<void()>> run;
    {
      std::lock_guard guard(mutex_);
      // The flag and the swap share one lock. A callback arriving meanwhile is either in the list
      // taken here or sees the flag and runs at once, so none is left behind.
      recovered_ = true;
      run.swap(unrun_);
    }
    for (auto& ran : run)
      if (ran) ran();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> states_;
  std::vector<std::function<void()>> unrun_;
  bool recovered_ = false;
};

// A page that runs nothing costs the worker one wait, not one a report, and
// once it runs its events again the worker keeps pace with it again.
TEST(GameProgress, AfterOneWaitRunsOutTheReportsGoOnWithoutWaitingUntilThePageCatchesUp) {
  auto page = std::make_shared<PageThatRunsNothing>();
  InstallJobHandles job = make_game_job("base");
  // With a window of one byte the first event fills it, and the second waits 200 ms and finds no
  // room.
  const ProgressContext context{.status = job.status,
                                .sink = page,
                                .window_label = "main",
                                .in_flight = InFlight::create(1),
                                .control = job.control,
                                .page_wait = 200ms};
  JobStatus status = initial_job_status("base");
  status.state = "running";
  // At 200 ms a report this would take 1,000 s.
  for (int i = 1; i <= 5'000; ++i) {
    status.bytes = static_cast<std::uint64_t>(i);
    emit_game_progress(context, status);
  }
  EXPECT_EQ(page->states().size(), 1u) << "the first took the window, the rest were given up on";
  // Giving up on an event does not give up on the store, which holds the last report.
  EXPECT_EQ(game_job_status(job).bytes, 5'000u);
  page->recover();
  // The callback held so far has emptied the window, and each new one runs at once. All three
  // events pass, which makes 1 + 3 = 4.
  for (int i = 1; i <= 3; ++i) emit_game_progress(context, status);
  EXPECT_EQ(page->states().size(), 4u) << "the page caught up, and hears the reports again";
  EXPECT_FALSE(context.page_stalled->load());
}

// The worker as the install command starts it, with a window of one byte (the
// first event fills it) before a page that runs nothing.
class WorkerBeforeAHungPage : public Worker {
 protected:
  // Starts the worker by hand rather than through start_install_job, so that the test can supply
  // the window and the length of the wait.
  void start(std::chrono::milliseconds page_wait) {
    serve({{"a", pattern_bytes(2'000'000, 5), {}}});
    publish();
    context_ = ProgressContext{.status = job_.status,
                               .sink = page_,
                               .window_label = "main",
                               .in_flight = InFlight::create(1),
                               .control = job_.control,
                               .page_wait = page_wait};
    // The thread uses members of the fixture and must be joined before they are destroyed.
    worker_ = std::thread([this] {
      game_install_worker(
          manifest_address(), game_dir_, "base", job_,
          [this](const JobStatus& status) { emit_game_progress(context_, status); }, settings());
    });
  }
  void TearDown() override {
    // A test that ran to its end has joined already. After a failed ASSERT the worker may still
    // wait for the page, so it is cancelled and the page let go first; destroying a thread that
    // was not joined would end the whole program.
    if (!worker_.joinable()) return;
    job_.control->cancelled = true;
    page_->recover();
    worker_.join();
  }
  std::string stored_state() { return game_job_status(job_).state; }
  bool ended() { return job_.done->load(); }

  InstallJobHandles job_ = make_game_job("base");
  std::shared_ptr<PageThatRunsNothing> page_ = std::make_shared<PageThatRunsNothing>();
  ProgressContext context_;
  std::thread worker_;
};

// The wait for the page outlasts the test: only the control can end it.
TEST_F(WorkerBeforeAHungPage, PauseAndCancelAreHeardAndTheJobEndsCancelled) {
  start(1h);
  // Held at the run's first report, which the page has no room for.
  ASSERT_TRUE(yarvo::testing::eventually([&] { return stored_state() == "running"; }));
  // From here on the worker must notice each change while it waits for the page. The stored status
  // shows that it did, even where no event goes out.
  job_.control->paused = true;
  ASSERT_TRUE(yarvo::testing::eventually([&] { return stored_state() == "paused"; }));
  job_.control->paused = false;
  ASSERT_TRUE(yarvo::testing::eventually([&] { return stored_state() == "running"; }));
  job_.control->cancelled = true;
  job_.control->paused = false;
  ASSERT_TRUE(yarvo::testing::eventually([&] { return ended(); }));
  worker_.join();
  EXPECT_EQ(stored_state(), "cancelled");
  EXPECT_EQ(game_job_status(job_).message, "cancelled by the user");
  // The window stays shut to everything but what no later report brings.
  EXPECT_EQ(page_->states(), (std::vector<std::string>{"preparing", "paused", "cancelled"}));
}

TEST_F(WorkerBeforeAHungPage, TheWaitHasALimitAndTheFinalEventStillGoes) {
  start(10ms);
  ASSERT_TRUE(yarvo::testing::eventually([&] { return ended(); }, 60s));
  worker_.join();
  EXPECT_EQ(stored_state(), "done");
  // The content is complete although the reports in between were dropped: a silent page slows the
  // install but does not spoil it.
  EXPECT_EQ(read_file(game_dir_ / "client/a"), pattern_bytes(2'000'000, 5));
  // None of the running reports got through after preparing took the window, yet the final event
  // is sent without room for it.
  EXPECT_EQ(page_->states(), (std::vector<std::string>{"preparing", "done"}));
}

TEST(GameFolder, Table) {
  using Env = std::map<std::string, std::string>;
  auto folder = [](const Env& env) -> std::string {
    // Stands in for getenv: null when the name is not set, otherwise a pointer into the map, which
    // outlives the call. Unset and empty can thus be told apart.
    auto result = game_folder([&](const char* name) -> const char* {
      auto found = env.find(name);
      return found == env.end() ? nullptr : found->second.c_str();
    });
    return result ? result->string() : "error " + result.error();
  };
  // The first variable wins when it holds an absolute path. A relative or empty one is passed over
  // for XDG_DATA_HOME, which must be absolute too, and then for HOME.
  EXPECT_EQ(folder({{"YARVO_GAME_DIR", "/g"}, {"HOME", "/h"}}), "/g");
  EXPECT_EQ(folder({{"YARVO_GAME_DIR", "rel"}, {"HOME", "/h"}}), "/h/.local/share/yarvo/battle");
  EXPECT_EQ(folder({{"YARVO_GAME_DIR", ""}, {"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}}), "/d/yarvo/battle");
  EXPECT_EQ(folder({{"XDG_DATA_HOME", "data"}, {"HOME", "/h"}}), "/h/.local/share/yarvo/battle");
  // HOME is taken even when it is relative; an empty one counts as not set.
  EXPECT_EQ(folder({{"HOME", "h"}}), "h/.local/share/yarvo/battle");
  EXPECT_EQ(folder({{"HOME", ""}}), R"(error {"code":"no-folder","message":"no per-user folder"})");
  EXPECT_EQ(folder({}), R"(error {"code":"no-folder","message":"no per-user folder"})");
}

TEST(PartialDownloadBytes, CountsOnlyPartFiles) {
  const auto game = testing::make_temp_dir("partial");
  // Without a .parts folder the answer is 0 and not a failure.
  EXPECT_EQ(partial_download_bytes(game), 0u);
  std::filesystem::create_directories(game / ".parts");
  std::ofstream(game / ".parts/a.part") << std::string(1000, 'x');
  std::ofstream(game / ".parts/b.ok") << std::string(500, 'x');
  // To std::filesystem a name that is nothing but .part has no extension, and it is not counted.
  // The sum stays at 1000, not 1010.
  std::ofstream(game / ".parts/.part") << std::string(10, 'x');
  EXPECT_EQ(partial_download_bytes(game), 1000u);
}

}  // namespace
}  // namespace yarvo::game
