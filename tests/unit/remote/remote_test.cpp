#include "src/remote/remote.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fakes/fake_tools.h"
#include "tests/support/files.h"

namespace yarvo::remote {
namespace {

namespace fs = std::filesystem;
using yarvo::fakes::FakeToolsOnPath;
using yarvo::testing::read_file;
using yarvo::testing::write_file;
using yarvo::testing::write_script;

constexpr const char* kPanel = "https://yarvo.example/app/remote-desktop?standalone=1&sv=1.0.0.85";

std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(RemotePassword, Rules) {
  struct Case {
    std::string password;
    bool accepted;
  } cases[] = {
      {repeat("\xC3\xA9", 8), true},            // 8 characters, 16 bytes
      {"1234567", false},                       // 7 characters
      {"12345678", true},                       //
      {"with spaces ok", true},                 //
      {repeat("a", 128), true},                 //
      {repeat("a", 129), false},                // 129 bytes
      {repeat("\xF0\x9F\x98\x80", 32), true},   // 128 bytes
      {repeat("\xF0\x9F\x98\x80", 64), false},  // 64 characters but 256 bytes
      {"it's a long one", false},               //
      {"say \"hello\" now", false},             //
      {"'12345678", false},                     //
  };
  for (const auto& c : cases) EXPECT_EQ(remote_password_acceptable(c.password), c.accepted) << c.password;
}

TEST(RemoteEngineInfo, ReadFromThePrintedLine) {
  struct Case {
    std::string output;
    Json info;
  } cases[] = {
      {"engine 2.1 starting\n{\"id\":\"123 456 789\",\"service\":true,\"version\":\"2.1\"}",
       {{"id", "123 456 789"}, {"installed", true}, {"service", true}, {"version", "2.1"}}},
      {"{\"id\":\"123\",\"service\":false}", {{"id", nullptr}, {"installed", true}, {"service", false}}},
      {"{\"id\":\"123\",\"service\":\"true\"}", {{"id", nullptr}, {"installed", true}, {"service", "true"}}},
      {"{\"id\":\"123\",\"service\":1}", {{"id", nullptr}, {"installed", true}, {"service", 1}}},
      {"{\"id\":\"123\"}", {{"id", nullptr}, {"installed", true}}},
      {"", {{"id", nullptr}, {"installed", true}}},
      {"log only\nno object", {{"id", nullptr}, {"installed", true}}},
      {"{ not json\n{\"id\":1,\"service\":true}", {{"id", nullptr}, {"installed", true}}},
      {"log\r\n   {\"id\":7,\"service\":true,\"installed\":false}\r\nlater",
       {{"id", 7}, {"installed", true}, {"service", true}}},
      // A JSON text holds no raw NUL; what follows one is not JSON either.
      {std::string("{\"service\":true,\"id\":\"abc\"}\0junk", 32), {{"id", nullptr}, {"installed", true}}},
      {std::string("{\"service\":true,\"id\":\"abc\"}\0", 28), {{"id", nullptr}, {"installed", true}}},
      {"{\"service\":true,\"id\":\"abc\"} junk", {{"id", nullptr}, {"installed", true}}},
  };
  for (const auto& c : cases) EXPECT_EQ(engine_info_from_output(c.output), c.info) << c.output;
}

TEST(RemoteEngineLookup, CandidatesInOrder) {
  EXPECT_EQ(remote_engine_candidates(std::string("/opt/shell/yarvo-shell")),
            (std::vector<std::string>{"/opt/shell/engine/yarvoremotedesktop",
                                      "/opt/yarvo-remote-desktop/yarvoremotedesktop",
                                      "/usr/bin/yarvoremotedesktop"}));
  EXPECT_EQ(remote_engine_candidates(std::nullopt),
            (std::vector<std::string>{"/opt/yarvo-remote-desktop/yarvoremotedesktop",
                                      "/usr/bin/yarvoremotedesktop"}));
}

// A fixture tree with the shell's folder and a system folder, and stand-in
// engines that log their switch and APPDIR, then print a log line and JSON.
class RemoteCommands : public ::testing::Test {
 protected:
  FakeToolsOnPath tools;
  fs::path beside = tools.tmp() / "shell" / "engine" / "yarvoremotedesktop";
  fs::path system = tools.tmp() / "usr" / "bin" / "yarvoremotedesktop";
  RemoteEnv env{kPanel, {beside.string(), system.string()}};

  void add_engine(const fs::path& at, const std::string& json) {
    fs::create_directories(at.parent_path());
    write_script(at, "printf '%s %s\\n' \"$*\" \"$APPDIR\" >> '" + engine_log_path().string() +
                         "'\necho 'engine: reading settings'\necho '" + json + "'");
  }
  fs::path engine_log_path() const { return tools.tmp() / "engine.log"; }
  std::string engine_log() { return read_file(engine_log_path()); }
};

TEST_F(RemoteCommands, PanelGuardComesFirst) {
  ASSERT_TRUE(tools.add("systemctl").ok());
  ASSERT_TRUE(tools.add("pkexec").ok());
  const RemoteEnv other{"https://yarvo.example/app/terminal", env.engine_candidates};
  for (const auto& answer : {yarvo_rd_start(other), yarvo_rd_set_password(other, "bad"),
                             yarvo_rd_new_password(other), yarvo_rd_info(other)}) {
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "not the remote-desktop app");
  }
  EXPECT_TRUE(tools.calls("systemctl").empty());
  EXPECT_TRUE(tools.calls("pkexec").empty());
}

TEST_F(RemoteCommands, InfoFromTheEngineBesideTheShell) {
  EXPECT_EQ(*yarvo_rd_info(env), (Json{{"installed", false}}));
  EXPECT_EQ(yarvo_rd_new_password(env).error(), "engine not installed");
  EXPECT_EQ(yarvo_rd_set_password(env, "good password").error(), "engine not installed");

  add_engine(system, R"({"id":"system","service":true})");
  add_engine(beside, R"({"id":"555 123","service":true,"version":"3"})");
  EXPECT_EQ(*yarvo_rd_info(env),
            (Json{{"id", "555 123"}, {"installed", true}, {"service", true}, {"version", "3"}}));
  EXPECT_EQ(*yarvo_rd_new_password(env), Json(nullptr));
  EXPECT_EQ(engine_log(), "--yarvo-info " + beside.parent_path().string() + "\n--yarvo-new-password " +
                              beside.parent_path().string() + "\n");
}

TEST_F(RemoteCommands, EngineThatCannotStart) {
  fs::create_directories(beside.parent_path());
  write_file(beside, "not a program");
  EXPECT_EQ(yarvo_rd_info(env).error(), "Permission denied (os error 13)");
  EXPECT_EQ(yarvo_rd_new_password(env).error(), "Permission denied (os error 13)");
  fs::remove(beside);
  fs::create_directories(beside);  // a folder is no engine
  EXPECT_EQ(*yarvo_rd_info(env), (Json{{"installed", false}}));
}

TEST_F(RemoteCommands, PasswordGoesToTheEngineThroughPkexec) {
  add_engine(beside, "{}");
  const std::string password = "p\xC3\xA4ss w\xC3\xB6rd $(x) ;";
  for (const int pkexec_exit : {0, 126}) {
    ASSERT_TRUE(tools.add("pkexec", {.exit_code = pkexec_exit}).ok());
    EXPECT_EQ(*yarvo_rd_set_password(env, password), Json(nullptr)) << pkexec_exit;
  }
  EXPECT_EQ(tools.arguments("pkexec"),
            std::vector<std::vector<std::string>>(2, {beside.string(), "--password", password}));
  EXPECT_EQ(yarvo_rd_set_password(env, "short").error(), "bad password");
  EXPECT_EQ(tools.arguments("pkexec").size(), 2u);

  tools.only_fakes_on_path();
  fs::remove(tools.folder() / "pkexec");
  EXPECT_EQ(yarvo_rd_set_password(env, password).error(), "No such file or directory (os error 2)");
}

TEST_F(RemoteCommands, StartRunsTheUserService) {
  for (const int status : {0, 5}) {
    ASSERT_TRUE(tools.add("systemctl", {.exit_code = status}).ok());
    EXPECT_EQ(*yarvo_rd_start(env), Json(nullptr));
  }
  EXPECT_EQ(tools.arguments("systemctl"),
            std::vector<std::vector<std::string>>(2, {"--user", "start", "yarvo-remote-desktop.service"}));
  tools.only_fakes_on_path();
  fs::remove(tools.folder() / "systemctl");
  EXPECT_EQ(yarvo_rd_start(env).error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace yarvo::remote
