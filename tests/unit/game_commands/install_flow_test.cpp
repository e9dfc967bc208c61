/*
 * Runs real installs through the commands, from a manifest on a local download server to files in
 * the game folder. A test publishes a manifest with its one file, slows that file down so the job
 * can be caught midway, then steers it with pause, resume and cancel. Progress is seen in two
 * ways: by polling the status command and by the events in the shared sink, which give the order
 * of states. A job reports its last state before its worker is finished, so a test waits for the
 * done flag before it relies on the job being over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <latch>
#include <thread>

#include "tests/support/waiting.h"
#include "tests/unit/game_client/download_server.h"
#include "tests/unit/game_client/install_fixture.h"
#include "tests/unit/game_commands/game_caller_fixture.h"

namespace yarvo::game {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// The install commands against the loopback download server: the panel is
// on 127.0.0.1, so manifests from the server pass the command's host check
// and the worker is allowed plain http to it.
class InstallFlow : public GameCommandsFixture {
 protected:
  InstallFlow() { panel_address_ = "https://127.0.0.1/app/simulation?standalone=1"; }

  // The page must sit on the same host as the address set in the constructor, which the fixture's
  // default page does not.
  GameCaller panel_caller() { return caller("https://127.0.0.1/app/simulation"); }

  GameServices loopback_services() {
    GameServices s = services();
    s.worker_settings = [] {
      WorkerSettings settings;
      settings.policy = AddressPolicy{{}, {"/downloads/"}, true};
      settings.retry_delay = 10ms;
      return settings;
    };
    return s;
  }

  // A one-file manifest "<name>.json" for pack "base" whose executable is
  // that file.
  std::string publish(const std::string& name, const std::string& path, const std::string& bytes) {
    // Writes the file first, then a manifest with its size and digest. For name "v1" that gives
    // v1.bin and v1.json in one folder, and the manifest's relative url "v1.bin" names its
    // neighbour.
    std::filesystem::create_directories(root_ / "downloads/v1");
    std::ofstream(root_ / "downloads/v1" / (name + ".bin"), std::ios::binary) << bytes;
    const Json manifest{{"schema", 1},
                        {"product", "yarvo-battle"},
                        {"version", name},
                        {"executable", {{"linux", path}}},
                        {"packs",
                         {{"base",
                           {{"requires", Json::array()},
                            {"files",
                             {{{"path", path},
                               {"size", bytes.size()},
                               {"sha256", sha_of(bytes)},
                               {"exec", true},
                               {"url", name + ".bin"}}}}}}}}};
    std::ofstream(root_ / "downloads/v1" / (name + ".json"), std::ios::binary) << manifest.dump();
    return server_.url("/downloads/v1/" + name + ".json");
  }

  void throttle(const std::string& name, int bytes_per_second) {
    server_.set_faults(Json::array(
        {{{"path", "/downloads/v1/" + name + ".bin"}, {"throttle_bps", bytes_per_second}, {"times", 100}}}));
  }

  Result<Json> install(const std::string& url) {
    return yarvo_game_install(state_, panel_caller(), url, "base", loopback_services());
  }
  Json status() {
    auto answer = yarvo_game_status(state_, panel_caller(), services());
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : Json();
  }
  Result<Json> control(const std::string& action) {
    return yarvo_game_control(state_, panel_caller(), action);
  }

  template <class Condition>
  Json wait_for_status(Condition condition) {
    Json now;
    // The condition stores each polled status in now, so the value returned is the very one that
    // met it and not a later reading.
    if (yarvo::testing::eventually([&] { return condition(now = status()); }, 60s, 10ms)) return now;
    ADD_FAILURE() << "status never reached the condition; last " << status().dump();
    return status();
  }
  // The worker's end flag comes after its last event; a new install needs it.
  void wait_until_done() {
    // The state lock is held just for each check, so the worker and other commands can get in
    // between polls.
    ASSERT_TRUE(yarvo::testing::eventually([&] { return (*state_.lock())->job->done->load(); }, 60s, 2ms));
  }
  Json wait_for_state(const std::string& state) {
    return wait_for_status([&](const Json& s) { return s["state"] == state; });
  }

  // The states sent from event `from` on, with repeats and "verifying" left
  // out: the order the page sees the job go through.
  std::vector<std::string> state_steps(std::size_t from = 0) {
    std::vector<std::string> steps;
    const auto events = sink_->events();
    // Starts at an event index rather than a time, so a test can note the sink's size before a
    // second install and look at that install alone.
    for (std::size_t i = from; i < events.size(); ++i) {
      EXPECT_EQ(events[i].name, "yarvo-game-progress");
      EXPECT_EQ(events[i].label, "main");
      const std::string state = events[i].payload["state"];
      // A dropped "verifying" does not split a run: running, verifying, running comes out as a
      // single "running".
      if (state != "verifying" && (steps.empty() || steps.back() != state)) steps.push_back(state);
    }
    return steps;
  }

  std::filesystem::path root_ = testing::make_temp_dir("install-flow-root");
  // Serves root_ and takes it in its initialiser, so root_ must stay declared above it.
  testing::DownloadServer server_{root_};
};

TEST_F(InstallFlow, OfOverlappingInstallsExactlyOneIsAccepted) {
  const std::string url = publish("slow", "bin/game", pattern_bytes(400'000, 7));
  // 400,000 bytes at 200,000 bytes a second take about two seconds, long enough for all four
  // callers to ask while the first job still runs.
  throttle("slow", 200'000);
  for (int round = 0; round < 8; ++round) {
    constexpr int kCallers = 4;
    std::latch start(kCallers);
    std::vector<std::string> answers(kCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&, i] {
        // Holds every thread until the last one has arrived, so that the four calls overlap as
        // closely as possible.
        start.arrive_and_wait();
        answers[i] = outcome(install(url));
      });
    }
    for (auto& thread : callers) thread.join();
    EXPECT_EQ(std::count(answers.begin(), answers.end(), R"({"started":true})"), 1) << "round " << round;
    EXPECT_EQ(std::count(answers.begin(), answers.end(),
                         R"({"code":"busy","message":"an install is already running"})"),
              kCallers - 1);
    ASSERT_TRUE(control("cancel"));
    // Without this wait the next round could find the old worker still ending, and all four of its
    // callers would be told "busy".
    wait_until_done();
  }
  const auto steps = state_steps();
  // Eight rounds with one accepted install each give eight "preparing" steps; a refused call that
  // still sent events would raise the count.
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "preparing"), 8);
}

TEST_F(InstallFlow, PauseResumeAndCancelThroughTheCommands) {
  const std::string game = pattern_bytes(3'000'000, 8);
  const std::string first = publish("v1", "bin/game", game);
  throttle("v1", 1'000'000);
  ASSERT_EQ(outcome(install(first)), R"({"started":true})");
  // Waits for the first bytes, so the pause lands in the middle of the download and not before it.
  wait_for_status([](const Json& s) { return s["state"] == "running" && s["bytes"] > 0; });

  auto paused = control("pause");
  ASSERT_TRUE(paused) << paused.error();
  EXPECT_EQ((*paused)["state"], "running");  // as last reported; the worker pauses at its next check
  const Json held = wait_for_state("paused");
  EXPECT_EQ(held["mbps"], 0.0);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(status()["bytes"], held["bytes"]);  // nothing moves while paused

  ASSERT_TRUE(control("resume"));
  wait_for_state("done");
  // The second "running" shows that the job went on after the pause, and the single "preparing"
  // that it was not started again.
  EXPECT_EQ(state_steps(), (std::vector<std::string>{"preparing", "running", "paused", "running", "done"}));
  EXPECT_EQ(status()["bytes"], game.size());
  auto detected = yarvo_game_detect(panel_caller(), services());
  ASSERT_TRUE(detected);
  EXPECT_EQ((*detected)["installed"], true);
  EXPECT_EQ((*detected)["version"], "v1");
  EXPECT_EQ(read_file(game_dir_ / "client/bin/game"), game);

  // A new install is accepted once the last one ended, and shows
  // "preparing" at once; a cancel of its paused worker wakes and ends it.
  const std::size_t second_start = sink_->events().size();
  const std::string second = publish("v2", "bin/game2", pattern_bytes(4'000'000, 9));
  throttle("v2", 1'000'000);
  ASSERT_EQ(outcome(install(second)), R"({"started":true})");
  EXPECT_EQ(status()["state"], "preparing");
  wait_for_status([](const Json& s) { return s["state"] == "running" && s["bytes"] > 0; });
  ASSERT_TRUE(control("pause"));
  wait_for_state("paused");
  auto cancelled = control("cancel");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ((*cancelled)["state"], "paused");
  const Json last = wait_for_state("cancelled");
  EXPECT_EQ(last["code"], "cancelled");
  EXPECT_EQ(last["message"], "cancelled by the user");
  const auto steps = state_steps(second_start);
  // At least four steps, not exactly four: waking the paused worker may let it report another
  // state before "cancelled".
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 3),
            (std::vector<std::string>{"preparing", "running", "paused"}));
  EXPECT_EQ(steps.back(), "cancelled");
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "done"), 0);
  wait_until_done();
  EXPECT_EQ(outcome(control("resume")), R"({"code":"idle","message":"no install is running"})");
  EXPECT_EQ(status()["state"], "cancelled");  // the ended job stays visible
}

}  // namespace
}  // namespace yarvo::game
