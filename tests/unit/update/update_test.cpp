#include "src/update/update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "tests/fakes/fake_tools.h"
#include "tests/support/base64.h"
#include "tests/support/files.h"
#include "tests/support/waiting.h"

namespace yarvo::update {
namespace {

namespace fs = std::filesystem;
using yarvo::fakes::FakeToolsOnPath;
using yarvo::testing::eventually;
using yarvo::testing::read_file;
using yarvo::testing::wait_for_line;

class RecordingSink : public EventSink {
 public:
  void emit_to(const std::string&, const std::string&, const OrderedJson&) override {
    ADD_FAILURE() << "to one";
  }
  void emit_all(const std::string& event, const OrderedJson& payload) override {
    events.push_back(event + " " + to_compact_json(payload));
  }
  std::vector<std::string> events;
};

// Records the wait and the exit instead of ending the test program.
class RecordingExit : public ApplicationExit {
 public:
  bool request_exit(int code) override {
    std::lock_guard guard(mutex_);
    requests.push_back(code);
    changed_.notify_all();
    return deliverable;
  }
  void end_process(int code) override {
    std::lock_guard guard(mutex_);
    direct_ends.push_back(code);
    changed_.notify_all();
  }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::lock_guard guard(mutex_);
    sleeps.push_back(duration);
  }
  // Waits (bounded) until `count` exit requests have come.
  bool wait_for_requests(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return requests.size() >= count; });
  }
  bool wait_for_direct_end() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return !direct_ends.empty(); });
  }

  bool deliverable = true;
  std::vector<int> requests, direct_ends;
  std::vector<std::chrono::milliseconds> sleeps;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

TEST(UpdatePercent, RoundedHalvesAwayAndCapped) {
  struct Case {
    std::uint64_t received, total;
    int percent;
  } cases[] = {{1023, 2048, 50},  {1022, 2048, 50}, {1, 2048, 0}, {512, 2048, 25},
               {1, 200, 1},       {1, 8, 13},       {0, 10, 0},   {2048, 2048, 100},
               {4096, 2048, 100}, {77, 0, -1},      {0, 0, -1},   {UINT64_MAX, UINT64_MAX, 100}};
  for (const auto& c : cases)
    EXPECT_EQ(update_percent(c.received, c.total), c.percent) << c.received << "/" << c.total;
  EXPECT_EQ(to_compact_json(update_progress_payload(512, 2048)),
            R"({"received":512,"total":2048,"percent":25})");
}

class UpdateCommands : public ::testing::Test {
 protected:
  FakeToolsOnPath tools;
  UpdateSlot slot;
  RecordingSink sink;
  RecordingExit exit;
  UpdateApp app{sink, exit};

  std::string begin(const std::string& name, std::optional<std::uint64_t> total = std::nullopt) {
    auto path = yarvo_update_begin(slot, name, total);
    EXPECT_TRUE(path.ok()) << (path.ok() ? "" : path.error());
    return path.ok() ? path->get<std::string>() : "";
  }
  // The sink runs every event at once, so the answer is there on return.
  Result<Json> chunk(const std::string& base64) {
    std::optional<Result<Json>> answer;
    yarvo_update_chunk(slot, app, base64, [&](Result<Json> given) { answer = std::move(given); });
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(Err{std::string("no answer")});
  }
  std::string install_error() {
    auto answer = yarvo_update_install(slot, app);
    return answer.ok() ? "(started)" : answer.error();
  }
  // An installer that writes its arguments to `log` (one per line).
  static std::string logging_installer(const fs::path& log) {
    return "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log.string() +
           ".tmp'\nprintf 'ran\\n' >> '" + log.string() + ".tmp'\nmv '" + log.string() + ".tmp' '" +
           log.string() + "'\n";
  }
  void send(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += 10) {
      ASSERT_TRUE(chunk(yarvo::testing::base64(bytes.substr(at, 10))).ok());
    }
  }
};

TEST_F(UpdateCommands, ChunksSendProgressEvents) {
  const std::string path = begin("Setup.exe", 2048);
  EXPECT_EQ(path, (tools.tmp() / "yarvo-update" / "Setup.exe").string());
  auto first = chunk("eA==");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, Json(1));
  auto bad = chunk("*");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "bad base64");
  ASSERT_EQ(sink.events,
            std::vector<std::string>{R"(yarvo://update-progress {"received":1,"total":2048,"percent":0})"});

  begin("Setup.exe");
  ASSERT_TRUE(chunk("QUJD").ok());
  EXPECT_EQ(sink.events.back(), R"(yarvo://update-progress {"received":3,"total":0,"percent":-1})");

  begin("Setup.exe", 2);
  ASSERT_TRUE(chunk("QUJD").ok());
  EXPECT_EQ(sink.events.back(), R"(yarvo://update-progress {"received":3,"total":2,"percent":100})");
  EXPECT_EQ(install_error(), "size mismatch");
  EXPECT_TRUE(fs::exists(path));
}

// A window whose script is busy: the chunk's answer waits for its event.
class BusyWindow : public EventSink {
 public:
  void emit_to(const std::string&, const std::string&, const OrderedJson&) override {}
  void emit_all(const std::string&, const OrderedJson&) override {}
  void emit_all_then(const std::string&, const OrderedJson&, std::function<void()> ran) override {
    pending.push_back(std::move(ran));
  }
  std::vector<std::function<void()>> pending;
};

TEST_F(UpdateCommands, AChunkIsAnsweredOnceItsEventHasRun) {
  BusyWindow window;
  UpdateApp busy{window, exit};
  begin("Setup.exe", 4);
  std::vector<Result<Json>> answers;
  const auto keep = [&](Result<Json> answer) { answers.push_back(std::move(answer)); };
  yarvo_update_chunk(slot, busy, "eA==", keep);
  yarvo_update_chunk(slot, busy, "*", keep);  // errors need no event
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].error(), "bad base64");
  ASSERT_EQ(window.pending.size(), 1u);
  window.pending[0]();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(*answers[1], Json(1));
}

TEST_F(UpdateCommands, InstallRefusesIncompleteDownloads) {
  EXPECT_EQ(install_error(), "no download in progress");
  EXPECT_EQ(chunk("QUJD").error(), "no download in progress");

  const std::string path = begin("shell.deb");
  EXPECT_EQ(install_error(), "incomplete download");  // nothing received yet
  send(std::string(30, 'd'));
  fs::resize_file(path, 29);
  EXPECT_EQ(install_error(), "incomplete download");
  fs::remove(path);
  EXPECT_EQ(install_error(), "incomplete download");

  begin("shell.deb", 31);
  send(std::string(30, 'd'));
  EXPECT_EQ(install_error(), "size mismatch");
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(exit.requests.empty());
  EXPECT_TRUE(tools.arguments("xdg-open").empty());

  slot.poison();
  EXPECT_EQ(install_error(), "state poisoned");
  EXPECT_EQ(chunk("QUJD").error(), "state poisoned");
  EXPECT_EQ(yarvo_update_begin(slot, "x.deb", std::nullopt).error(), "state poisoned");
}

TEST(InstallerKinds, ChosenByTheLowerCasedName) {
  struct Case {
    std::string path;
    std::vector<std::string> argv;
    bool make_executable;
  } cases[] = {
      {"/t/Shell-Setup.EXE", {"/t/Shell-Setup.EXE", "/S", "/UPDATE", "/R"}, false},
      {"/t/shell.Msi", {"/t/shell.Msi", "/S", "/UPDATE", "/R"}, false},
      {"/t/Shell.AppImage", {"/t/Shell.AppImage"}, true},
      {"/t/shell.deb", {"xdg-open", "/t/shell.deb"}, false},
      {"/t/", {"xdg-open", "/t/"}, false},
      {"/t.exe/shell", {"xdg-open", "/t.exe/shell"}, false},
  };
  for (const auto& c : cases) {
    const InstallerCommand command = installer_command(c.path);
    std::vector<std::string> argv{command.program};
    argv.insert(argv.end(), command.args.begin(), command.args.end());
    EXPECT_EQ(argv, c.argv) << c.path;
    EXPECT_EQ(command.make_executable, c.make_executable) << c.path;
  }
}

TEST_F(UpdateCommands, WindowsInstallerStartsWithItsSwitchesAndTheShellExits) {
  const fs::path log = tools.tmp() / "installer.log";
  const std::string path = begin("Shell-Setup.EXE");
  send(logging_installer(log));
  fs::permissions(path, fs::perms::owner_all);  // the download itself is never made executable

  auto answer = yarvo_update_install(slot, app);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, Json(path));
  ASSERT_TRUE(wait_for_line(log));
  EXPECT_EQ(read_file(log), "/S\n/UPDATE\n/R\nran\n");
  ASSERT_TRUE(exit.wait_for_requests(1));
  EXPECT_EQ(exit.requests, std::vector<int>{0});
  EXPECT_EQ(exit.sleeps, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(900)});
  EXPECT_TRUE(exit.direct_ends.empty());

  // The download stays registered: a second install starts it again and
  // schedules a second exit.
  fs::remove(log);
  ASSERT_TRUE(yarvo_update_install(slot, app).ok());
  ASSERT_TRUE(wait_for_line(log));
  ASSERT_TRUE(exit.wait_for_requests(2));
  EXPECT_EQ(exit.requests, (std::vector<int>{0, 0}));
}

TEST_F(UpdateCommands, AppImageIsMadeExecutableAndRunWithoutArguments) {
  const fs::path log = tools.tmp() / "appimage.log";
  const std::string path = begin("Shell.AppImage");
  send(logging_installer(log));
  ASSERT_TRUE(yarvo_update_install(slot, app).ok());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  ASSERT_TRUE(wait_for_line(log));
  EXPECT_EQ(read_file(log), "ran\n");
  ASSERT_TRUE(exit.wait_for_requests(1));
}

TEST_F(UpdateCommands, DebianPackageIsHandedToTheDesktop) {
  ASSERT_TRUE(tools.add("xdg-open").ok());
  const std::string path = begin("shell.deb");
  send(std::string(30, 'p'));
  ASSERT_TRUE(yarvo_update_install(slot, app).ok());
  ASSERT_TRUE(eventually([&] { return !tools.calls("xdg-open").empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(tools.arguments("xdg-open"), std::vector<std::vector<std::string>>{{path}});
  ASSERT_TRUE(exit.wait_for_requests(1));
}

TEST_F(UpdateCommands, FailedStartKeepsTheShellRunning) {
  begin("Shell-Setup.exe");
  send("MZ not a program here");  // and not executable either
  EXPECT_EQ(install_error(), "Failed to start installer: Permission denied (os error 13)");

  tools.only_fakes_on_path();
  begin("shell.deb");
  send("package");
  EXPECT_EQ(install_error(), "Failed to start installer: No such file or directory (os error 2)");

  // Only a started installer schedules the exit: after one success there is
  // exactly one request.
  ASSERT_TRUE(tools.add("xdg-open").ok());
  ASSERT_TRUE(yarvo_update_install(slot, app).ok());
  ASSERT_TRUE(exit.wait_for_requests(1));
  EXPECT_EQ(exit.sleeps.size(), 1u);
}

TEST(ExitAfterInstaller, EndsTheProcessDirectlyWhenTheLoopCannotBeAsked) {
  RecordingExit exit;
  exit.deliverable = false;
  exit_after_installer(exit);
  ASSERT_TRUE(exit.wait_for_direct_end());
  EXPECT_EQ(exit.requests, std::vector<int>{0});
  EXPECT_EQ(exit.direct_ends, std::vector<int>{0});
}

}  // namespace
}  // namespace yarvo::update
