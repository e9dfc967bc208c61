/*
 * Tests the game commands by calling them directly and comparing each answer, as text or JSON,
 * with an exact expected value. The commands work on a shared state that holds the current install
 * job, while the caller and the services are passed in, so a test can swap a page, a sign-in or a
 * worker setting. An accepted install runs on in the background, so the install helper waits for
 * the job to end before the next step looks at the state. The detect tests instead build real
 * folders, records and links on disk and check what is reported about them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "game-client/src/install/record.h"
#include "tests/support/waiting.h"
#include "tests/unit/game_commands/game_caller_fixture.h"

namespace yarvo::game {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

class GameCommands : public GameCommandsFixture {
 protected:
  // Workers that refuse every download address at once, so that an
  // accepted install ends without touching the network.
  GameServices offline_services() {
    GameServices s = services();
    // Only the worker's settings are replaced, so the command's own checks still run unchanged and
    // the refusal comes later, from the job.
    s.worker_settings = [] {
      WorkerSettings settings;
      settings.policy = AddressPolicy{{}, {"/downloads/"}, false};
      return settings;
    };
    return s;
  }

  // An ASSERT in a void helper leaves only the helper. After a timeout the test is marked failed,
  // but its remaining lines still run.
  void wait_for_job_end() {
    ASSERT_TRUE(yarvo::testing::eventually(
        [&] {
          // The lock is taken afresh for each poll and let go between polls, so the worker is not
          // shut out. A poisoned state gives no guard and ends the wait at once, as does a state
          // without a job.
          auto held = state_.lock();
          return !held || !(*held)->job || (*held)->job->done->load();
        },
        60s, 2ms));
  }

  std::string install(const std::string& url, const std::string& pack) {
    // The answer is taken before the wait, so it tells whether the install was accepted, not how
    // the job ended.
    auto answer = yarvo_game_install(state_, caller(), url, pack, offline_services());
    wait_for_job_end();
    return outcome(answer);
  }
};

TEST_F(GameCommands, EveryCommandAnswersThePolicyRefusalBeforeLookingAtItsArguments) {
  // The second page has a panel-like path on another host, and the third is the right page without
  // a sign-in, which has its own code.
  const std::vector<std::pair<GameCaller, std::string>> refusals = {
      {caller(kOffPanelPage), kNotAllowed},
      {caller("https://other.test/app/simulation"), kNotAllowed},
      {caller(kPanelPage, false), R"({"code":"sign-in","message":"game client: sign in first"})"},
  };
  state_.poison();  // even a poisoned state is not looked at before the policy
  for (const auto& [who, expected] : refusals) {
    EXPECT_EQ(outcome(yarvo_game_install(state_, who, "not a url", "BAD PACK", services())), expected);
    EXPECT_EQ(outcome(yarvo_game_control(state_, who, "nonsense")), expected);
    EXPECT_EQ(outcome(yarvo_game_status(state_, who, services())), expected);
    EXPECT_EQ(outcome(yarvo_game_detect(who, services())), expected);
    EXPECT_EQ(outcome(yarvo_game_launch(who, {.preset = "nonsense"}, services())), expected);
  }
  // When the page address cannot be read at all, the error text is passed on under the code
  // "window".
  GameCaller broken = caller();
  broken.policy.page_address = [] { return Result<std::string>(Err{"window gone"}); };
  EXPECT_EQ(outcome(yarvo_game_detect(broken, services())), R"({"code":"window","message":"window gone"})");
  // A refusal is told only through the answer; no event may reach the sink.
  EXPECT_TRUE(sink_->events().empty());
}

TEST_F(GameCommands, InstallChecksThePackNameAndTheManifestHost) {
  const std::string good = "https://service.test/downloads/v1/manifest.json";
  const std::string bad_pack = R"({"code":"pack-unknown","message":"bad pack name"})";
  const std::string bad_address = R"({"code":"url-refused","message":"bad manifest address"})";
  const std::string foreign =
      R"({"code":"url-refused","message":"the manifest must come from this application's own host"})";
  const std::string started = R"({"started":true})";
  struct Case {
    std::string url, pack, expected;
  } cases[] = {
      {good, "base", started},
      {good, "hd-2", started},
      {good, std::string(32, 'a'), started},
      {good, std::string(33, 'a'), bad_pack},
      {good, "Base", bad_pack},
      {good, "", bad_pack},
      {good, "base pack", bad_pack},
      {good, "base_1", bad_pack},
      {good, "b\xc3\xa4se", bad_pack},
      {"not a url", "BAD", bad_pack},  // the pack is checked first
      {"/downloads/v1/manifest.json", "base", bad_address},
      {"", "base", bad_address},
      {"https://", "base", bad_address},
      {"https://SERVICE.Test/downloads/v1/manifest.json", "base", started},
      {"http://service.test:8080/other/m.json", "base", started},  // scheme, port, path: the worker's checks
      {"https://cdn.service.test/downloads/v1/manifest.json", "base", foreign},
      {"https://service.test.evil/downloads/v1/manifest.json", "base", foreign},
      {"https://evil.test/?service.test", "base", foreign},
      {"file:///downloads/v1/manifest.json", "base", foreign},
      {"mailto:game@service.test", "base", foreign},
  };
  // The last rows are refused before a worker starts, so the newest event after the loop still
  // belongs to the last accepted row, the one with port 8080.
  for (const Case& c : cases) EXPECT_EQ(install(c.url, c.pack), c.expected) << c.url << " / " << c.pack;
  // The accepted installs reached their worker, which refused the download.
  EXPECT_EQ(sink_->events().back().payload["code"], "url-refused");
  EXPECT_EQ(sink_->events().front().label, "main");
}

TEST_F(GameCommands, WithoutAPerUserFolderTheFolderCommandsFail) {
  // The per-user folder is looked up through this environment, so emptying it leaves nothing to
  // derive a path from.
  environment_.clear();
  const std::string no_folder = R"({"code":"no-folder","message":"no per-user folder"})";
  EXPECT_EQ(install("https://service.test/downloads/v1/manifest.json", "base"), no_folder);
  EXPECT_EQ(outcome(yarvo_game_detect(caller(), services())), no_folder);
  EXPECT_EQ(outcome(yarvo_game_launch(caller(), {.preset = "high"}, services())), no_folder);
  auto held = state_.lock();
  EXPECT_FALSE((*held)->job);  // nothing was started
}

TEST_F(GameCommands, StatusAndControlWithoutAJob) {
  EXPECT_EQ(outcome(yarvo_game_status(state_, caller(), services())),
            R"({"bytes":0,"code":null,"file":"","files_done":0,"files_total":0,"game_pid":0,)"
            R"("game_running":false,"mbps":0.0,"message":null,"pack":"","state":"idle","total":0})");
  // Without a job even "PAUSE" and the empty string answer "idle", so the job is looked for before
  // the action is checked.
  for (const char* action : {"pause", "resume", "cancel", "PAUSE", ""}) {
    EXPECT_EQ(outcome(yarvo_game_control(state_, caller(), action)),
              R"({"code":"idle","message":"no install is running"})");
  }
  // A finished job counts as none.
  EXPECT_EQ(install("https://service.test/downloads/v1/manifest.json", "base"), R"({"started":true})");
  EXPECT_EQ(outcome(yarvo_game_control(state_, caller(), "cancel")),
            R"({"code":"idle","message":"no install is running"})");
  // The job ended in an error because the offline worker refused its address.
  auto status = yarvo_game_status(state_, caller(), services());
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["state"], "error");  // the ended job stays visible
  EXPECT_EQ((*status)["pack"], "base");
}

TEST_F(GameCommands, ControlChangesOnlyTheFlagsOfTheRunningJob) {
  // The job is placed in the state by hand with no worker behind it, so only the commands can
  // change its flags. The copy in the state shares its control block with this one, which is why
  // the flags can be watched here. The inner braces free the lock before a command needs it.
  InstallJobHandles job = make_game_job("base");
  { (*state_.lock())->job = job; }
  EXPECT_EQ(outcome(yarvo_game_control(state_, caller(), "Pause")),
            R"({"code":"bad-action","message":"pause, resume or cancel"})");
  // A refused action must leave both flags alone.
  EXPECT_FALSE(job.control->paused);
  EXPECT_FALSE(job.control->cancelled);
  auto paused = yarvo_game_control(state_, caller(), "pause");
  ASSERT_TRUE(paused);
  EXPECT_EQ((*paused)["state"], "preparing");  // the status as last reported
  EXPECT_TRUE(job.control->paused);
  EXPECT_TRUE(yarvo_game_control(state_, caller(), "resume"));
  EXPECT_FALSE(job.control->paused);
  // Pausing again makes the cancel start from a paused job, the case in which it must clear both
  // conditions.
  EXPECT_TRUE(yarvo_game_control(state_, caller(), "pause"));
  EXPECT_TRUE(yarvo_game_control(state_, caller(), "cancel"));
  EXPECT_TRUE(job.control->cancelled);
  EXPECT_FALSE(job.control->paused);  // so that the paused worker wakes and sees the cancel
}

TEST_F(GameCommands, APoisonedStateOrSlot) {
  running_.record(4242);
  auto status = yarvo_game_status(state_, caller(), services());
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["game_running"], true);
  EXPECT_EQ((*status)["game_pid"], 4242);
  // A poisoned slot does not fail the status; it is reported as no running game, with pid 0.
  running_.slot.poison();
  status = yarvo_game_status(state_, caller(), services());
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["game_running"], false);
  EXPECT_EQ((*status)["game_pid"], 0);

  // The state is treated more strictly than the slot: a command that needs it answers with an
  // error.
  state_.poison();
  const std::string internal = R"({"code":"internal","message":"state"})";
  EXPECT_EQ(install("https://service.test/downloads/v1/manifest.json", "base"), internal);
  EXPECT_EQ(outcome(yarvo_game_control(state_, caller(), "pause")), internal);
  EXPECT_EQ(outcome(yarvo_game_status(state_, caller(), services())), internal);
  EXPECT_TRUE(yarvo_game_detect(caller(), services()));  // detect does not use the state
}

class Detect : public GameCommandsFixture {
 protected:
  Json detect() {
    auto answer = yarvo_game_detect(caller(), services());
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : Json();
  }
  void put(const std::filesystem::path& path, std::size_t size) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is closed at the end of the statement, so the full size is on disk
    // before a test calls detect.
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
  }
  // Writes the record through the client's own writer, so the tests do not depend on its file
  // format.
  void record(std::optional<std::string> executable, std::vector<std::string> packs) {
    Record r;
    r.version = "2.1.0";
    r.executable = std::move(executable);
    r.packs = std::move(packs);
    ASSERT_TRUE(write_install_record(game_dir_, r));
  }
};

// A missing folder is a normal answer, not an error, and the paths where the game would go are
// still given.
TEST_F(Detect, AFolderThatDoesNotExist) {
  EXPECT_EQ(detect(), (Json{{"installed", false},
                            {"version", nullptr},
                            {"path", (game_dir_ / "client").string()},
                            {"root", game_dir_.string()},
                            {"executable", nullptr},
                            {"packs", Json::array()},
                            {"partialBytes", 0},
                            {"platform", "linux"}}));
}

TEST_F(Detect, InstalledNeedsASafeExistingExecutableAndAPack) {
  // Recorded executables are relative to this folder, not to the root above it.
  const auto client = game_dir_ / "client";
  put(client / "bin/game", 10);
  std::filesystem::create_directories(game_dir_ / "elsewhere");
  // This file really exists at "../outside" as seen from the client folder, so that row is refused
  // for leaving the folder and not for a missing file.
  put(game_dir_ / "outside", 10);
  std::filesystem::create_symlink(client / "bin/game", client / "bin/link");
  std::filesystem::create_symlink(client / "nowhere", client / "bin/dangling");
  struct Case {
    std::optional<std::string> executable;
    std::vector<std::string> packs;
    bool installed;
  } cases[] = {
      {"bin/game", {"base"}, true},      {"bin/link", {"base", "hd"}, true},  // links are followed
      {"bin/game", {}, false},           {std::nullopt, {"base"}, false},    {"bin/missing", {"base"}, false},
      {"bin/dangling", {"base"}, false}, {"bin", {"base"}, false},  // a folder
      {"../outside", {"base"}, false},   {"/bin/sh", {"base"}, false},
  };
  for (const Case& c : cases) {
    record(c.executable, c.packs);
    const Json answer = detect();
    EXPECT_EQ(answer["installed"], c.installed) << c.executable.value_or("<none>");
    // Version, executable and packs are reported as recorded even when the install does not count
    // as complete.
    EXPECT_EQ(answer["version"], "2.1.0");
    EXPECT_EQ(answer["executable"], c.executable ? Json(*c.executable) : Json(nullptr));
    EXPECT_EQ(answer["packs"], Json(c.packs));
  }
}

TEST_F(Detect, PartialBytesCountOnlyPartFilesAndPathsAreDisplayText) {
  // Of the four files only this one counts: the sum is 1000, without the 500 of the ".ok" file,
  // the 10 of the file named just ".part" or the 70 in the nested folder.
  put(game_dir_ / ".parts/aaaa.part", 1000);
  put(game_dir_ / ".parts/bbbb.ok", 500);
  put(game_dir_ / ".parts/.part", 10);
  put(game_dir_ / ".parts/nested/cccc.part", 70);  // one level only
  EXPECT_EQ(detect()["partialBytes"], 1000);

  // The byte 0xff is not valid UTF-8. The literal is split because the "a" that follows would
  // otherwise be read as another hex digit of the escape.
  game_dir_ = game_dir_.parent_path() /
              "b\xff"
              "attle";
  // Detect finds the folder through this variable, so changing the member alone would have no
  // effect.
  environment_["YARVO_GAME_DIR"] = game_dir_.string();
  const Json answer = detect();
  // The invalid byte comes back as the three bytes of U+FFFD, so the text no longer names the real
  // folder and cannot be used to open it.
  EXPECT_EQ(answer["root"], (game_dir_.parent_path() / "b\xef\xbf\xbd"
                                                       "attle")
                                .string());
  EXPECT_EQ(answer["path"], (game_dir_.parent_path() / "b\xef\xbf\xbd"
                                                       "attle/client")
                                .string());
}

}  // namespace
}  // namespace yarvo::game
