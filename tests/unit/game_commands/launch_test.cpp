/*
 * Starts a shell script in place of the game and checks what reached it and when a launch is
 * refused. The setup installs the script and a matching install record; a launch then checks the
 * request, runs an optional prelaunch program and starts the recorded executable. The script and
 * the test talk through files in a log folder: "argv" tells that the game has written everything,
 * and "release" tells it to end. Between two games in one test both files must be removed, or the
 * second game would quit at once and its log would seem ready too early. The running-game slot
 * decides whether another launch is busy.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <latch>
#include <sstream>
#include <thread>

#include "game-client/src/install/record.h"
#include "tests/support/files.h"
#include "tests/support/waiting.h"
#include "tests/unit/game_commands/game_caller_fixture.h"

namespace yarvo::game {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using yarvo::testing::read_file;
using yarvo::testing::write_script;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An installed fake game that writes what it was given into a folder of
// the test (argv one per line, its folder, the ticket variable, its process
// group) and runs until the test drops "release" there.
class Launch : public GameCommandsFixture {
 protected:
  void SetUp() override {
    ::unsetenv("YARVO_SSO_TICKET");
    // The arguments go to a temporary name that is renamed last, so once "argv" exists the other
    // three files are complete. Field 5 of the stat line is the process group; cutting at blanks
    // works because the script's name "game" has none.
    write_script(game_dir_ / "client/bin/game",
                 "log=" + log_.string() +
                     "\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$log/argv.tmp\"\n"
                     "pwd > \"$log/cwd\"\n"
                     "printf '%s' \"${YARVO_SSO_TICKET-<unset>}\" > \"$log/ticket\"\n"
                     "cut -d' ' -f5 /proc/$$/stat > \"$log/pgid\"\n"
                     "mv \"$log/argv.tmp\" \"$log/argv\"\n"
                     "while [ ! -e \"$log/release\" ]; do sleep 0.05; done\n");
    Record record;
    record.version = "1.0.0";
    record.executable = "bin/game";
    record.packs = {"base"};
    // The executable has to be among the recorded files as well: a record naming a file that is
    // not listed is refused as unverified.
    record.files["bin/game"] = RecFile{1, std::string(64, '0')};
    ASSERT_TRUE(write_install_record(game_dir_, record));
  }

  // No fake game outlives its test.
  void TearDown() override { release_game(); }

  Result<Json> launch(const LaunchRequest& request) {
    return yarvo_game_launch(caller(), request, services());
  }

  // Waits for the fake game to have written what it got.
  void wait_for_game_log() {
    ASSERT_TRUE(yarvo::testing::eventually([&] { return std::filesystem::exists(log_ / "argv"); }, 30s, 5ms));
  }

  // Lets the fake game end and waits until it is gone.
  void release_game() {
    std::ofstream(log_ / "release") << "";
    // The slot empties once the game's end has been noticed, up to one 0.05 second script pause
    // after the file appears. With no game running the wait ends at once, so TearDown can call
    // this after any test.
    EXPECT_TRUE(yarvo::testing::eventually([&] { return !running_.pid(); }, 30s, 5ms));
  }

  void release_and_wait() {
    release_game();
    std::filesystem::remove(log_ / "release");
    std::filesystem::remove(log_ / "argv");
  }

  Json status() {
    auto answer = yarvo_game_status(state_, caller(), services());
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : Json();
  }

  std::filesystem::path log_ = testing::make_temp_dir("fake-game-log");
};

TEST_F(Launch, StartsTheGameInItsOwnGroupWithTheTicketOnlyInItsEnvironment) {
  // 2040 letters and 7 signs make 2047 bytes; the "A" added below brings the ticket to 2048, the
  // longest allowed.
  const std::string ticket = std::string(2040, 'T') + "+-./=_~";  // 2047 allowed bytes
  environment_["YARVO_GAME_GPU_ADAPTER"] = " 2 ";
  LaunchRequest request{.preset = "max", .ticket = ticket + "A", .res = "1280 \u00d7 720", .sound = false};
  auto answer = launch(request);
  ASSERT_TRUE(answer) << answer.error();
  const std::uint32_t pid = (*answer)["pid"];
  EXPECT_EQ(*answer, (Json{{"pid", pid}}));
  wait_for_game_log();

  // The expected list is built from the same request and adapter text, so this test covers the way
  // to the process and leaves the list's content to the argument tests.
  auto expected = game_launch_arguments(request, " 2 ");
  ASSERT_TRUE(expected);
  EXPECT_EQ(lines_of(read_file(log_ / "argv")), *expected);
  EXPECT_EQ((*expected)[3], "-graphicsadapter=2");
  EXPECT_EQ(expected->back(), "-nosound");
  EXPECT_EQ(read_file(log_ / "ticket"), ticket + "A");
  // Eight letters in a row are enough to find even a shortened piece of the ticket.
  EXPECT_EQ(read_file(log_ / "argv").find("TTTTTTTT"), std::string::npos);  // never on the command line
  EXPECT_EQ(read_file(log_ / "cwd"), std::filesystem::canonical(game_dir_ / "client").string() + "\n");
  // A process that leads its own group has a group id equal to its pid, so the two numbers must
  // match.
  EXPECT_EQ(read_file(log_ / "pgid"), std::to_string(pid) + "\n");  // a process group of its own
  EXPECT_NE(::getpgrp(), static_cast<pid_t>(pid));

  // One game at a time; the busy check comes before the preset is looked at.
  const Json running = status();
  EXPECT_EQ(running["game_running"], true);
  EXPECT_EQ(running["game_pid"], pid);
  EXPECT_EQ(running["state"], "idle");
  const std::string busy =
      "{\"code\":\"busy\",\"message\":\"the game is already running (pid " + std::to_string(pid) + ")\"}";
  EXPECT_EQ(outcome(launch({.preset = "high"})), busy);
  // This preset would be refused as unknown if it were looked at first, so the busy answer proves
  // the order of the checks.
  EXPECT_EQ(outcome(launch({.preset = "ULTRA"})), busy);

  release_and_wait();
  const Json ended = status();
  EXPECT_EQ(ended["game_running"], false);
  EXPECT_EQ(ended["game_pid"], 0);
  EXPECT_TRUE(launch({.preset = "high"}));  // accepted again once it has ended
}

TEST_F(Launch, NoTicketMeansNoTicketVariableEvenWhenTheShellHasOne) {
  ::setenv("YARVO_SSO_TICKET", "shell-own-ticket", 1);
  // The prelaunch program never sees a ticket either.
  write_script(game_dir_ / "prelaunch", "printf '%s' \"${YARVO_SSO_TICKET-<unset>}\" > " +
                                            (log_ / "prelaunch-ticket").string() + "\n");
  // The script prints "<unset>" just when the variable does not exist; an empty value would print
  // nothing. The test can so tell a removed variable from a blanked one.
  ASSERT_TRUE(launch({.preset = "low"}));
  wait_for_game_log();
  EXPECT_EQ(read_file(log_ / "ticket"), "<unset>");
  EXPECT_EQ(read_file(log_ / "prelaunch-ticket"), "<unset>");
  // Needed before the next launch, which would otherwise be busy and would find the old log files.
  release_and_wait();

  ASSERT_TRUE(launch({.preset = "low", .ticket = "abcdefgh"}));
  wait_for_game_log();
  EXPECT_EQ(read_file(log_ / "ticket"), "abcdefgh");
  EXPECT_EQ(read_file(log_ / "prelaunch-ticket"), "<unset>");
  ::unsetenv("YARVO_SSO_TICKET");
}

// Each case changes one thing in a working setup and expects its own error. The prelaunch program
// leaves a mark if it runs, which shows at the end that all these checks come before it.
TEST_F(Launch, RefusalsStartNothing) {
  const std::string not_installed = R"({"code":"not-installed","message":"the game is not installed"})";
  const std::string unverified = R"({"code":"not-installed","message":"no verified executable is recorded"})";
  const std::string bad_ticket =
      R"({"code":"ticket-invalid","message":"the sign-in ticket has an unexpected shape"})";
  write_script(game_dir_ / "prelaunch", "touch " + (log_ / "prelaunch-ran").string() + "\n");
  write_script(game_dir_ / "client/data/tool", "exit 0\n");
  std::filesystem::create_directories(game_dir_ / "outside");
  write_script(game_dir_ / "escape", "exit 0\n");
  struct Case {
    std::string name;
    std::function<void(Record&)> change;  // nullptr: no record at all
    LaunchRequest request;
    std::string expected;
  } cases[] = {
      {"no record", nullptr, {.preset = "high"}, not_installed},
      {"not verified", [](Record& r) { r.executable = "data/tool"; }, {.preset = "high"}, unverified},
      {"none recorded", [](Record& r) { r.executable.reset(); }, {.preset = "high"}, unverified},
      {"outside the folder",
       [](Record& r) {
         // The path is recorded and the file exists, since client/../escape is the script made
         // above. Its place outside the client folder is thus the one reason left to refuse it.
         r.executable = "../escape";
         r.files["../escape"] = RecFile{};
       },
       {.preset = "high"},
       unverified},
      {"deleted",
       [](Record& r) {
         r.executable = "bin/gone";
         r.files["bin/gone"] = RecFile{};
       },
       {.preset = "high"},
       R"({"code":"not-installed","message":"bin/gone is missing"})"},
      {"short ticket", [](Record&) {}, {.preset = "high", .ticket = "abcdefg"}, bad_ticket},
      {"ticket with a blank", [](Record&) {}, {.preset = "high", .ticket = "abcd efgh"}, bad_ticket},
      {"empty ticket", [](Record&) {}, {.preset = "high", .ticket = ""}, bad_ticket},
      {"long ticket", [](Record&) {}, {.preset = "high", .ticket = std::string(2049, 'a')}, bad_ticket},
      {"preset",
       [](Record&) {},
       {.preset = "High"},
       R"({"code":"preset-unknown","message":"unknown preset: High"})"},
  };
  // Read once before the loop, because each round deletes the record and writes a changed copy of
  // this one. No change carries over into the next case.
  const Record installed = *read_install_record(game_dir_);
  for (const Case& c : cases) {
    std::filesystem::remove(game_dir_ / "installed.json");
    // An empty function tests as false, so the "no record" case leaves the file deleted.
    if (c.change) {
      Record changed = installed;
      c.change(changed);
      ASSERT_TRUE(write_install_record(game_dir_, changed));
    }
    EXPECT_EQ(outcome(launch(c.request)), c.expected) << c.name;
    EXPECT_FALSE(running_.pid()) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(log_ / "prelaunch-ran"));
  EXPECT_FALSE(std::filesystem::exists(log_ / "argv"));
}

TEST_F(Launch, AStartFailureNamesTheRecordedExecutable) {
  ::chmod((game_dir_ / "client/bin/game").c_str(), 0644);
  write_script(game_dir_ / "prelaunch", "touch " + (log_ / "prelaunch-ran").string() + "\n");
  // The file has lost its execute bits, so starting it fails with error 13, permission denied. The
  // raw string needs its own delimiter, as the text contains a bracket followed by a quote, which
  // would end a plain one.
  EXPECT_EQ(outcome(launch({.preset = "high"})),
            R"json({"code":"launch-failed","message":"bin/game: Permission denied (os error 13)"})json");
  EXPECT_TRUE(std::filesystem::exists(log_ / "prelaunch-ran"));  // the only refusal after the prelaunch
  EXPECT_FALSE(running_.pid());
}

TEST_F(Launch, OverlappingLaunchesStartOneGame) {
  // A slow prelaunch widens the window between the busy check and the record.
  write_script(game_dir_ / "prelaunch", "sleep 0.3\n");
  constexpr int kCallers = 3;
  std::latch start(kCallers);
  // Filled with an error up front, so a slot that no thread wrote would show as "not run". Each
  // thread writes just its own slot, and the slots are read after the join.
  std::vector<Result<Json>> answers(kCallers, Err{std::string("not run")});
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      start.arrive_and_wait();
      answers[i] = launch({.preset = "high"});
    });
  }
  for (auto& thread : callers) thread.join();
  int started = 0;
  std::uint32_t pid = 0;
  for (const auto& answer : answers) {
    if (answer) {
      ++started;
      pid = (*answer)["pid"];
    }
  }
  ASSERT_EQ(started, 1);
  // A second pass is needed: a refused answer may stand before the accepted one, and its text can
  // be checked only when the pid is known.
  for (const auto& answer : answers) {
    if (!answer) {
      EXPECT_EQ(answer.error(), "{\"code\":\"busy\",\"message\":\"the game is already running (pid " +
                                    std::to_string(pid) + ")\"}");
    }
  }
}

TEST_F(Launch, APrelaunchThatDoesNotEndIsKilledAtTheLimit) {
  // exec turns the shell into sleep under the same pid, so the number written is that of the
  // process to be killed and no child is left behind.
  write_script(game_dir_ / "prelaunch",
               "echo $$ > " + (log_ / "prelaunch-pid").string() + "\nexec sleep 600\n");
  GameServices s = services();
  s.prelaunch_limit = 600ms;
  const auto asked = std::chrono::steady_clock::now();
  auto answer = yarvo_game_launch(caller(), {.preset = "high"}, s);
  ASSERT_TRUE(answer) << answer.error();
  // Shows that the launch did wait for the full limit. Reaching the limit is no refusal: the game
  // is started afterwards.
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 600ms);
  const pid_t prelaunch = std::stoi(read_file(log_ / "prelaunch-pid"));
  // Signal 0 sends nothing and just asks whether the pid exists. A killed process that nobody
  // waited for would still exist as a zombie, so a failure here shows both steps were done.
  EXPECT_NE(::kill(prelaunch, 0), 0);  // killed and waited for
  wait_for_game_log();
}

TEST_F(Launch, APoisonedSlotReadsAsEmptyAndKeepsNothing) {
  running_.slot.poison();
  auto first = launch({.preset = "high"});
  ASSERT_TRUE(first) << first.error();
  wait_for_game_log();
  // The first game is still running, but a poisoned slot took no record of it, so status reports
  // none and the next launch has nothing to be busy with.
  EXPECT_EQ(status()["game_running"], false);
  EXPECT_TRUE(launch({.preset = "high"}));  // not recorded, so not busy
}

}  // namespace
}  // namespace yarvo::game
