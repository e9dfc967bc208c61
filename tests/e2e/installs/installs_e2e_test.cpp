// The real shell binary under the X server, against the service stand-in:
// an app-store page streams a program through the injected install bridge
// into Applications, lists it and starts it; a page downloading a new shell
// version hears the progress events, and the install ends the shell on its
// own with exit status 0.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/json.h"
#include "support/spawn.h"
#include "tests/fakes/fake_service.h"
#include "tests/fakes/fake_tools.h"
#include "tests/fakes/netns.h"
#include "tests/fakes/page_reports.h"
#include "tests/fakes/running_program.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"

namespace yarvo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;
using yarvo::testing::read_file;

// The stand-in's side of a panel page: the page itself, the wall's user
// check (so the gate opens) and the reports.
Json page_routes(const std::string& panel_path, const std::string& html, Json extra = Json::array()) {
  Json routes = Json::array({
      {{"method", "GET"},
       {"path", panel_path + "*"},
       {"headers", {{"Content-Type", "text/html; charset=utf-8"}}},
       {"body", html}},
      {{"method", "GET"},
       {"path", "/api/entitlements/me"},
       {"headers", {{"Content-Type", "application/json"}}},
       {"body", R"({"user":{"id":"u-1"}})"}},
      {{"method", "POST"}, {"path", "/report/*"}, {"body", "ok"}},
  });
  for (auto& route : extra) routes.push_back(route);
  return routes;
}

constexpr const char* kReportScript = R"(
const report = (name, value) =>
  fetch('/report/' + name, {method: 'POST', body: JSON.stringify(value === undefined ? null : value)})
    .catch(() => {});
)";

// The shell with shared sign-in off, as a process the test ends itself or
// waits for; nothing when it could not start.
std::unique_ptr<fakes::RunningProgram> start_shell(const fakes::FakeService& service,
                                                   std::vector<std::string> argv,
                                                   std::vector<std::pair<std::string, std::string>> set) {
  set.emplace_back("YARVO_SHARED_SIGNIN", "0");
  auto shell = std::make_unique<fakes::RunningProgram>(service, std::move(argv), set);
  if (!shell->started()) {
    ADD_FAILURE() << shell->error();
    return nullptr;
  }
  return shell;
}

class InstallsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    YARVO_REQUIRE_NETNS();
    YARVO_REQUIRE_DISPLAY();
    home_ = yarvo::testing::make_temp_dir("installs-home");
    temp_ = yarvo::testing::make_temp_dir("installs-tmp");
  }

  std::vector<std::pair<std::string, std::string>> environment() const {
    return {{"HOME", home_.string()}, {"TMPDIR", temp_.string()}, {"PATH", tools_.path_first()}};
  }

  fs::path home_, temp_;
  fakes::FakeTools tools_;
};

// ---- The app-store install bridge

constexpr std::uint64_t kProgramSize = 5 * 1024 * 1024;
constexpr const char* kProgramName = "Yarvo-Tool-2.1.AppImage";

// A program of 5 MiB: a script that records its start in HOME, then bytes
// the shell never reads (it has exited by then) that no chunk boundary
// lines up with.
std::string five_mib_program() {
  std::string bytes = "#!/bin/sh\necho \"$#\" > \"$HOME/launched\"\nexit 0\n";
  std::uint32_t x = 2463534242u;
  while (bytes.size() < kProgramSize) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes.push_back(static_cast<char>(x & 0xff));
  }
  return bytes;
}

// An app-store page: asks the bridge to install the program, then to list
// the installed ones and start the new one, and reports every answer.
std::string brevak_page() {
  return std::string(
             R"(<!doctype html><html><head><meta charset="utf-8"><title>brevak</title></head><body><script>)") +
         kReportScript + R"(
const states = [];
let progress = 0;
const ask = (request) => window.postMessage(Object.assign({yarvoBrevak: 1}, request), location.origin);
window.addEventListener('message', (event) => {
  const data = event.data;
  if (!data || data.yarvoBrevakReply !== 1) return;
  if (data.op === 'progress') { progress += 1; return; }
  if (data.op === 'state') {
    states.push(data.state);
    if (data.state === 'installed') {
      report('installed', {states, path: data.path, progress});
      ask({op: 'installed', id: 1});
    } else if (data.state === 'failed' || data.state === 'cancelled') {
      report('installed', {states, reason: data.reason});
    }
  } else if (data.op === 'installed') {
    report('listing', data.apps);
    ask({op: 'launch', id: 2, path: '"' + data.apps[0].location + '"'});
  } else if (data.op === 'launched' && data.id === 2) {
    report('launched', data.error === undefined ? 'ok' : data.error);
    ask({op: 'launch', id: 3, path: '/usr/bin/true'});
  } else if (data.op === 'launched' && data.id === 3) {
    report('refused', data.error);
  }
});
window.addEventListener('load', () => ask({op: 'install', key: 'tool', url: '/files/)" +
         kProgramName + R"(', size: )" + std::to_string(kProgramSize) + R"(, kind: null}));
</script></body></html>)";
}

TEST_F(InstallsE2e, AnAppStorePageInstallsListsAndStartsAProgramThroughTheBridge) {
  const std::string program = five_mib_program();
  auto service = fakes::FakeService::start(
      page_routes("/app/brevak-desktop", brevak_page(),
                  Json::array({{{"method", "GET"},
                                {"path", std::string("/files/") + kProgramName},
                                {"headers", {{"Content-Type", "application/octet-stream"}}},
                                {"body_file", "program.bin"}}})));
  ASSERT_TRUE(service.ok()) << service.error();
  auto& standin = (*service)->standin();
  standin.write_body_file("program.bin", program);

  auto shell = start_shell(**service, {YARVO_SHELL_BINARY, "https://app.yarvo.example/app/brevak-desktop"},
                           environment());
  ASSERT_TRUE(shell);
  const auto launched = fakes::wait_for_report(standin, "refused", 90s);
  const bool started = yarvo::testing::wait_for_path(home_ / "launched", 10s);
  const std::string err = shell->stop(5s);
  ASSERT_TRUE(launched) << err << standin.diagnostics();

  const auto requests = standin.requests();
  const fs::path installed = home_ / "Applications" / kProgramName;
  const auto outcome = fakes::first_report(requests, "installed");
  ASSERT_TRUE(outcome);
  EXPECT_EQ((*outcome)["states"], Json({"downloading", "verifying", "installing", "installed"})) << err;
  EXPECT_EQ((*outcome)["path"], installed.string());

  // Every byte arrived in order, the copy is executable, and nothing is left
  // in the download folder.
  ASSERT_EQ(fs::file_size(installed), kProgramSize);
  EXPECT_TRUE(read_file(installed) == program) << "the installed program differs from the download";
  EXPECT_EQ(fs::status(installed).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_THAT(std::vector<fs::path>(fs::directory_iterator(temp_ / "yarvo-brevak"), {}), IsEmpty());

  EXPECT_EQ(fakes::first_report(requests, "listing"), Json::array({{{"key", kProgramName},
                                                                    {"location", installed.string()},
                                                                    {"name", "Yarvo-Tool-2.1"},
                                                                    {"version", "2.1"}}}));
  // The path came wrapped in quotes, as pages copy it; the program started
  // with no arguments.
  EXPECT_EQ(fakes::first_report(requests, "launched"), Json("ok"));
  ASSERT_TRUE(started);
  EXPECT_EQ(read_file(home_ / "launched"), "0\n");
  EXPECT_EQ(fakes::first_report(requests, "refused"), Json("not a Yarvo program"));
}

// ---- The self-update

constexpr const char* kInstallerName = "Yarvo-Setup-2.0.deb";

// A page offering a new version: streams a 2,048-byte installer in three
// chunks, reports the progress events it heard, then installs.
std::string update_page() {
  return std::string(
             R"(<!doctype html><html><head><meta charset="utf-8"><title>update</title></head><body><script>)") +
         kReportScript + R"(
const api = window.__YV_IPC;
const heard = [];
const chunk = (size) => btoa('u'.repeat(size));
const settle = (promise) => promise.then((value) => ({ok: true, value}), (error) => ({ok: false, error}));
(async () => {
  await api.listen('yarvo://update-progress', (event) => heard.push(JSON.stringify(event.payload)));
  const answers = [await settle(api.invoke('yarvo_update_begin', {filename: ')" +
         kInstallerName + R"(', total: 2048}))];
  for (const size of [1, 1022, 1025]) answers.push(await settle(api.invoke('yarvo_update_chunk', {data: chunk(size)})));
  // Events and answers travel separately: wait (bounded) for the third.
  for (let i = 0; i < 100 && heard.length < 3; i++) await new Promise((done) => setTimeout(done, 50));
  report('progress', {answers, heard});
  report('install', await settle(api.invoke('yarvo_update_install', {})));
})();
</script></body></html>)";
}

TEST_F(InstallsE2e, TheUpdatePageHearsProgressAndTheInstallEndsTheShellWithStatusZero) {
  ASSERT_TRUE(tools_.add("xdg-open").ok());
  auto service = fakes::FakeService::start(page_routes("/app/simulation", update_page()));
  ASSERT_TRUE(service.ok()) << service.error();
  auto& standin = (*service)->standin();

  auto shell = start_shell(**service, {YARVO_SHELL_BINARY}, environment());
  ASSERT_TRUE(shell);
  // The installer's start, as its fake logs it, then the shell's own end.
  std::optional<std::chrono::steady_clock::time_point> installer_started;
  std::optional<int> status;
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (!status && std::chrono::steady_clock::now() < deadline) {
    if (!installer_started && !tools_.calls("xdg-open").empty())
      installer_started = std::chrono::steady_clock::now();
    status = shell->wait_for_exit(10ms);
  }
  const std::string err = shell->stop(5s);
  ASSERT_TRUE(status) << "the shell did not end: " << err;

  const fs::path installer = temp_ / "yarvo-update" / kInstallerName;
  const auto requests = standin.requests();
  const auto progress = fakes::first_report(requests, "progress");
  ASSERT_TRUE(progress) << err;
  EXPECT_EQ((*progress)["answers"], Json::array({{{"ok", true}, {"value", installer.string()}},
                                                 {{"ok", true}, {"value", 1}},
                                                 {{"ok", true}, {"value", 1023}},
                                                 {{"ok", true}, {"value", 2048}}}));
  // The payload's members in their fixed order; 49.95 % rounds up.
  EXPECT_EQ((*progress)["heard"], Json::array({R"({"received":1,"total":2048,"percent":0})",
                                               R"({"received":1023,"total":2048,"percent":50})",
                                               R"({"received":2048,"total":2048,"percent":100})"}));
  EXPECT_EQ(fakes::first_report(requests, "install"), Json({{"ok", true}, {"value", installer.string()}}));
  EXPECT_EQ(fs::file_size(installer), 2048u);

  ASSERT_TRUE(installer_started) << err;
  EXPECT_THAT(tools_.arguments("xdg-open"), ElementsAre(std::vector<std::string>{installer.string()}));
  // The shell ended by itself, cleanly, a moment after the installer
  // started, not at once (the fake's own start-up delays the log line).
  ASSERT_TRUE(WIFEXITED(*status)) << "wait status " << *status << ": " << err;
  EXPECT_EQ(WEXITSTATUS(*status), 0) << err;
  const auto after =
      std::chrono::duration_cast<std::chrono::milliseconds>(shell->ended() - *installer_started);
  EXPECT_GE(after.count(), 500) << err;
  EXPECT_LT(after.count(), 10000) << err;
}

}  // namespace
}  // namespace yarvo
