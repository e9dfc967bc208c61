#include "src/terminal/terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/text.h"
#include "tests/support/environment.h"
#include "tests/support/waiting.h"
#include "tests/unit/terminal/page_stand_in.h"

namespace yarvo::terminal {
namespace {

using namespace std::chrono_literals;
using testing::PageStandIn;
using yarvo::testing::eventually;
using Events = std::vector<PageStandIn::Event>;
namespace fs = std::filesystem;

TEST(Shells, ListsTheShellVariableFirstThenUsableLinesOfEtcShells) {
  const std::string etc_shells =
      "# /etc/shells: valid login shells\n"
      "/bin/sh\n"
      "/usr/bin/sh\n"
      "/bin/rbash\n"
      "/usr/sbin/nologin\n"
      "  /bin/bash  \n"
      "/bin/bash\n"
      "bin/dash\n"
      "/no/such/shell\n";
  EXPECT_EQ(shell_entries_from(std::string("/bin/bash"), etc_shells),
            Json::parse(R"({"shells":[{"id":"bash","name":"bash","path":"/bin/bash"},
                                      {"id":"sh","name":"sh","path":"/bin/sh"}]})"));
  // The variable passes no filter; unset, it means /bin/bash.
  EXPECT_EQ(shell_entries_from(std::string("/usr/sbin/nologin"), "")["shells"][0]["path"],
            "/usr/sbin/nologin");
  EXPECT_EQ(shell_entries_from(std::nullopt, "")["shells"][0]["path"], "/bin/bash");
  EXPECT_EQ(shell_entries_from(std::string("/no/such/shell"), "")["shells"], Json::array());
}

TEST(OutputDecoding, OnlyACharacterCutShortAtTheEndWaitsForTheNextRead) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {"plain", 5},
      {"caf\xC3", 3},        // é cut after its first byte
      {"\xC3\xA9", 2},       // é whole
      {"x\xE2\x82", 1},      // € cut after two bytes
      {"x\xF0\x9F\x98", 1},  // an emoji cut after three bytes
      {"\xFF"
       "ab\xC3",
       4},               // invalid earlier: all goes now
      {"a\xE0\x80", 3},  // no valid character starts this way
      {"a\xC3"
       "b",
       3},  // a lead byte without its follower, not at the end
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(complete_utf8_length(bytes), expected) << bytes;
}

// Sessions on real pseudo-terminals, their events run by a stand-in page.
class Sessions : public ::testing::Test {
 protected:
  // Small, so that a flood fills it many times over.
  static constexpr std::size_t kWindow = 64u << 10;

  void SetUp() override {
    const char* home = std::getenv("HOME");
    saved_home_ = home ? home : "";
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("SHELL", "/bin/sh", 1);
  }
  void TearDown() override {
    // The readers send to the page until their shells are gone: each one
    // ends before the page does.
    page_.hold(false);
    for (uint32_t id = 1; id <= last_id(); ++id) {
      const bool started = pty_kill(state_, id).ok();
      EXPECT_TRUE(started && exited(id)) << "session " << id;
    }
    ::setenv("HOME", saved_home_.c_str(), 1);
  }

  uint32_t last_id() {
    auto held = state_.lock();
    return held ? (*held)->last_id : 0;
  }

  uint32_t spawn(PtySpawnRequest request = {}) {
    const auto answer = pty_spawn(state_, events_, request);
    EXPECT_TRUE(answer) << (answer ? "" : answer.error());
    return answer ? answer.value()["id"].get<uint32_t>() : 0;
  }

  void write(uint32_t id, const std::string& text) {
    const auto answer = pty_write(state_, id, text);
    EXPECT_TRUE(answer) << (answer ? "" : answer.error());
  }

  static std::string output_in(const Events& events, uint32_t id) {
    std::string output;
    for (const auto& event : events) {
      if (event.name == "pty-data" && event.payload["id"] == id)
        output += event.payload["data"].get<std::string>();
    }
    return output;
  }
  std::string output_of(uint32_t id) { return output_in(page_.events(), id); }

  // Waits until the session's output holds `text`.
  bool shows(uint32_t id, const std::string& text) {
    return page_.wait_until(
        [&](const Events& events) { return output_in(events, id).find(text) != std::string::npos; });
  }

  static int exits_in(const Events& events, uint32_t id) {
    int exits = 0;
    for (const auto& event : events) exits += event.name == "pty-exit" && event.payload["id"] == id;
    return exits;
  }
  int exits_of(uint32_t id) { return exits_in(page_.events(), id); }
  bool exited(uint32_t id) {
    return page_.wait_until([&](const Events& events) { return exits_in(events, id) > 0; });
  }

  // Waits until the session has output on its way and sends no more for a
  // while: its reader is held back.
  bool held_back(uint32_t id) {
    return yarvo::testing::comes_to_rest([&] { return output_in(page_.sent(), id).size(); }).has_value();
  }

  fs::path home_ = yarvo::testing::make_temp_dir("pty-home");
  std::string saved_home_;
  SharedTerminalState state_;
  PageStandIn page_;
  std::shared_ptr<PtyEventRelay> events_ = PtyEventRelay::create(page_, kWindow);
};

TEST_F(Sessions, ShellsGetTheTerminalVariablesAndStartInHome) {
  const auto answer = pty_spawn(state_, events_, {});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer.value(), (Json{{"id", 1}, {"shell", "/bin/sh"}}));
  write(1, "echo \"[$TERM $COLORTERM $TERM_PROGRAM]\"; pwd\n");
  EXPECT_TRUE(shows(1, "[xterm-256color truecolor YarvoTerminal]"));
  EXPECT_TRUE(shows(1, home_.native())) << output_of(1);
}

TEST_F(Sessions, IdsCountUpAndAFileAsCwdFallsBackToHome) {
  std::ofstream(home_ / "file") << "x";
  EXPECT_EQ(spawn({.shell = "", .cwd = (home_ / "file").native()}), 1u);
  EXPECT_EQ(spawn({.cwd = "/tmp"}), 2u);
  write(1, "pwd\n");
  write(2, "pwd\n");
  EXPECT_TRUE(shows(1, home_.native() + "\r\n"));
  EXPECT_TRUE(shows(2, "/tmp\r\n"));
  EXPECT_EQ(pty_kill(state_, 2).value(), nullptr);
  EXPECT_EQ(spawn(), 3u);
}

TEST_F(Sessions, BashStartsAsALoginShell) {
  if (!fs::exists("/bin/bash")) GTEST_SKIP() << "no /bin/bash";
  const uint32_t id = spawn({.shell = "/bin/bash"});
  write(id, "shopt -q login_shell && echo LOGIN-$((6*7))\n");
  EXPECT_TRUE(shows(id, "LOGIN-42")) << output_of(id);
}

TEST_F(Sessions, WindowSizeIsClampedAndResizeIsSeenByTheShell) {
  const uint32_t id = spawn({.cols = 5, .rows = 1});
  write(id, "stty size; echo END1\n");
  EXPECT_TRUE(shows(id, "2 10\r\nEND1")) << output_of(id);
  EXPECT_EQ(pty_resize(state_, id, 120, 40).value(), nullptr);
  write(id, "stty size; echo END2\n");
  EXPECT_TRUE(shows(id, "40 120\r\nEND2")) << output_of(id);
  EXPECT_EQ(pty_resize(state_, id, 0, 0).value(), nullptr);
  write(id, "stty size; echo END3\n");
  EXPECT_TRUE(shows(id, "2 10\r\nEND3")) << output_of(id);
  EXPECT_EQ(pty_resize(state_, 99, 80, 24).error(), "no such terminal");

  const uint32_t plain = spawn();
  write(plain, "stty size; echo END4\n");
  EXPECT_TRUE(shows(plain, "30 100\r\nEND4")) << output_of(plain);
}

TEST_F(Sessions, ACharacterSplitAcrossReadsArrivesWhole) {
  const uint32_t id = spawn();
  // The two bytes of "é" leave the shell a second apart, so they come in two reads.
  write(id, "printf 'A\\303'; sleep 1; printf '\\251Z\\377\\n'\n");
  EXPECT_TRUE(shows(id, "A\xC3\xA9Z\xEF\xBF\xBD")) << output_of(id);
  std::size_t replacements = 0;
  for (const auto& event : page_.events()) {
    const std::string data = event.payload.value("data", "");
    for (std::size_t at = data.find("\xEF\xBF\xBD"); at != std::string::npos;
         at = data.find("\xEF\xBF\xBD", at + 1)) {
      ++replacements;
    }
  }
  EXPECT_EQ(replacements, 1u);  // only the lone 0xFF
}

TEST_F(Sessions, AShellThatExitsSendsOneExitAndStaysUntilKilled) {
  const uint32_t id = spawn();
  write(id, "exit\n");
  ASSERT_TRUE(exited(id));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(exits_of(id), 1);
  const auto late_write = pty_write(state_, id, "echo\n");
  // The session stays until killed: a late write goes to its terminal,
  // which nobody reads any more.
  EXPECT_TRUE(late_write) << late_write.error();
  EXPECT_EQ(pty_resize(state_, id, 80, 24).value(), nullptr);
  EXPECT_EQ(pty_kill(state_, id).value(), nullptr);
  EXPECT_EQ(pty_kill(state_, id).value(), nullptr);
  EXPECT_EQ(pty_write(state_, id, "x").error(), "no such terminal");
  EXPECT_EQ(exits_of(id), 1);
}

TEST_F(Sessions, KillEndsTheShellAndItsOutputOnce) {
  const uint32_t id = spawn();
  write(id, "echo READY\n");
  ASSERT_TRUE(shows(id, "READY"));
  EXPECT_EQ(pty_kill(state_, id).value(), nullptr);
  ASSERT_TRUE(exited(id));
  EXPECT_EQ(pty_kill(state_, id).value(), nullptr);
  EXPECT_EQ(pty_kill(state_, 4242).value(), nullptr);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(exits_of(id), 1);
}

TEST_F(Sessions, KillingAShellThatIgnoresTheHangUpStillEndsAndReapsIt) {
  const fs::path program = home_ / "stubborn";
  std::ofstream(program) << "#!/bin/sh\ntrap '' HUP\necho STUBBORN\nexec sleep 30\n";
  fs::permissions(program, fs::perms(0755));
  const uint32_t id = spawn({.shell = program.native()});
  ASSERT_TRUE(shows(id, "STUBBORN"));
  const pid_t child = state_.lock().value()->sessions.at(id)->child();
  EXPECT_EQ(pty_kill(state_, id).value(), nullptr);
  EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(child)); })) << "left a zombie";
  ASSERT_TRUE(exited(id));
}

TEST_F(Sessions, WritingToAProgramThatReadsNothingGivesUpAtTheTimeLimit) {
  const uint32_t id = spawn();
  state_.lock().value()->write_time_limit = 300ms;
  // The shell prints the mark only once stty has turned off line editing
  // (the typed line echoes "$((6*7))", not the number).
  write(id, "stty -icanon && echo RAW-$((6*7)); sleep 30\n");
  ASSERT_TRUE(shows(id, "RAW-42")) << output_of(id);
  const auto answer = pty_write(state_, id, std::string(4 << 20, 'k'));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Resource temporarily unavailable (os error 11)");
}

TEST_F(Sessions, APoisonedStateAnswersBusy) {
  state_.poison();
  EXPECT_EQ(pty_write(state_, 1, "x").error(), "busy");
  EXPECT_EQ(pty_resize(state_, 1, 80, 24).error(), "busy");
  EXPECT_EQ(pty_kill(state_, 1).error(), "busy");
  // The shell was started before the lock was seen: it is ended again.
  EXPECT_EQ(pty_spawn(state_, events_, {}).error(), "busy");
}

TEST_F(Sessions, AMissingShellIsAnError) {
  const auto answer = pty_spawn(state_, events_, {.shell = "/no/such/shell"});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "cannot start /no/such/shell: No such file or directory (os error 2)");
  EXPECT_EQ(last_id(), 0u);
}

// Numbered lines as a terminal shows them, "%015.0f" for first..last.
std::string numbered_lines(long first, long last) {
  std::string text;
  char line[32];
  for (long n = first; n <= last; ++n) {
    std::snprintf(line, sizeof line, "%015ld\r\n", n);
    text += line;
  }
  return text;
}

// A program that prints `lines` numbered lines and ends.
std::string flood_program(const fs::path& folder, long lines) {
  const fs::path program = folder / "flood";
  std::ofstream(program) << "#!/bin/sh\nexec seq -f '%015.0f' 1 " << lines << "\n";
  fs::permissions(program, fs::perms(0755));
  return program.native();
}

// What a process has written so far, from /proc/<pid>/io.
long written_by(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long value = -1;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return -1;
}

TEST_F(Sessions, ABusyPageHoldsTheReaderBackUntilItCatchesUpAndGetsEveryLine) {
  constexpr long kLines = 100'000;  // 1.7 MB: many windows
  page_.hold(true);
  const uint32_t flood = spawn({.shell = flood_program(home_, kLines)});
  const pid_t program = state_.lock().value()->sessions.at(flood)->child();

  // The reader stops once a window is on its way, and the program blocks on
  // its writes: it gets no further than the window and the terminal's own
  // buffers, however long the page stays busy.
  ASSERT_TRUE(held_back(flood));
  const std::size_t sent = output_in(page_.sent(), flood).size();
  const long written = written_by(program);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(output_in(page_.sent(), flood).size(), sent);
  EXPECT_EQ(written_by(program), written);
  EXPECT_LE(sent, kWindow + 16'384);
  EXPECT_GT(written, 0);
  EXPECT_LT(written, 512 << 10);
  EXPECT_TRUE(page_.events().empty());

  // Another session, and commands, go on meanwhile.
  const uint32_t other = spawn();
  write(other, "echo OTHER-$((6*7))\n");
  EXPECT_TRUE(page_.wait_until_sent(
      [&](const Events& sent) { return output_in(sent, other).find("OTHER-42") != std::string::npos; }));
  EXPECT_EQ(pty_resize(state_, other, 90, 20).value(), nullptr);

  page_.hold(false);
  ASSERT_TRUE(exited(flood));
  const Events events = page_.events();
  EXPECT_TRUE(output_in(events, flood) == numbered_lines(1, kLines)) << "lines lost or out of order";
  EXPECT_EQ(exits_in(events, flood), 1);
  std::size_t last_data = 0, exit_at = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].payload["id"] != flood) continue;
    (events[i].name == "pty-exit" ? exit_at : last_data) = i;
  }
  EXPECT_GT(exit_at, last_data);
}

TEST_F(Sessions, ASessionKilledWhileHeldBackEndsWithItsOneExit) {
  page_.hold(true);
  const uint32_t id = spawn({.shell = flood_program(home_, 10'000'000)});
  ASSERT_TRUE(held_back(id));
  EXPECT_EQ(pty_kill(state_, id).value(), nullptr);

  page_.hold(false);
  ASSERT_TRUE(exited(id));
  std::this_thread::sleep_for(200ms);
  const Events events = page_.events();
  EXPECT_EQ(exits_in(events, id), 1);
  EXPECT_EQ(events.back().name, "pty-exit");
  // What came is the start of the numbering, in order.
  const std::string output = output_in(events, id);
  const std::size_t whole_lines = output.size() / 17;
  ASSERT_GE(output.size(), 1'000u);
  EXPECT_TRUE(output.substr(0, whole_lines * 17) == numbered_lines(1, static_cast<long>(whole_lines)));
}

}  // namespace
}  // namespace yarvo::terminal
