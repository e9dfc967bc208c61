// The real shell binary under the X server, against the service stand-in
// serving a panel page at the Panel address: the splash, the page's ready
// and gate reports, the router's answers as the page sees them, a second
// instance, and a start without a display.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/json.h"
#include "support/spawn.h"
#include "tests/fakes/fake_service.h"
#include "tests/fakes/netns.h"
#include "tests/fakes/page_reports.h"
#include "tests/fakes/running_program.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/waiting.h"

namespace yarvo {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;
using fakes::any_report;
using fakes::requested;
using yarvo::testing::eventually;

// The panel page: reports its visibility and the answers of a few calls to
// the stand-in, which logs them as POST /report/<name>.
std::string panel_page(bool manual_ready) {
  std::string html = R"(<!doctype html><html><head><meta charset="utf-8"><title>panel</title>)";
  if (manual_ready) html += R"(<meta name="yarvo-splash" content="manual">)";
  html += R"(</head><body><p>panel</p><script>
const report = (name, value) =>
  fetch('/report/' + name, {method: 'POST', body: JSON.stringify(value === undefined ? null : value)})
    .catch(() => {});
report('initial', document.visibilityState);
document.addEventListener('visibilitychange', () => report('visibility', document.visibilityState));
const settle = (promise) => promise.then((value) => ({ok: true, value}), (error) => ({ok: false, error}));
(async () => {
  const api = window.__YV_IPC;
  if (!api) return report('calls', 'no page api');
  const calls = {};
  for (const [cmd, args] of [
    ['zelk_devtools', {}], ['status', {}], ['sysmon_kill', {pid: 1}], ['tts_speak', {}],
    ['pty_write', {id: 4294967296, data: ''}], ['sysmon_services', {}], ['yarvo_signin_state', {}],
    ['tts_stop', {}],
  ]) calls[cmd] = await settle(api.invoke(cmd, args));
  report('calls', calls);
})();
(async () => {
  const location = await new Promise((resolve) => navigator.geolocation.getCurrentPosition(
    () => resolve('position'), (error) => resolve('error ' + error.code), {timeout: 3000}));
  const notification = typeof Notification === 'function' ? await Notification.requestPermission() : 'none';
  report('permissions', {location, notification});
})();
</script></body></html>)";
  return html;
}

Json routes(bool manual_ready, bool signed_in) {
  return Json::array({
      {{"method", "GET"},
       {"path", "/app/simulation*"},
       {"headers", {{"Content-Type", "text/html; charset=utf-8"}}},
       {"body", panel_page(manual_ready)}},
      {{"method", "GET"},
       {"path", "/api/entitlements/me"},
       {"status", signed_in ? 200 : 401},
       {"headers", {{"Content-Type", "application/json"}}},
       {"body", signed_in ? R"({"user":{"id":"u-1"}})" : R"({"error":"no session"})"}},
      {{"method", "POST"}, {"path", "/report/*"}, {"body", "ok"}},
  });
}

// The shell with shared sign-in off (so no keyring is touched). It runs
// until the test ends it, like a user's session; nothing when it could not
// start.
std::unique_ptr<fakes::RunningProgram> start_shell(
    const fakes::FakeService& service, std::vector<std::pair<std::string, std::string>> set = {}) {
  set.emplace_back("YARVO_SHARED_SIGNIN", "0");
  auto shell =
      std::make_unique<fakes::RunningProgram>(service, std::vector<std::string>{YARVO_SHELL_BINARY}, set);
  if (!shell->started()) {
    ADD_FAILURE() << shell->error();
    return nullptr;
  }
  return shell;
}

constexpr const char* kSplashClosed = "splash: closed after ";

// The splash line's milliseconds and reason.
std::optional<std::pair<long, std::string>> splash_line(const std::string& stderr_text) {
  static const std::regex line(R"(splash: closed after (\d+) ms \((page ready|timeout)\)\n)");
  std::smatch match;
  if (!std::regex_search(stderr_text, match, line)) return std::nullopt;
  return std::make_pair(std::stol(match[1]), match[2].str());
}

class ShellE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    YARVO_REQUIRE_NETNS();
    YARVO_REQUIRE_DISPLAY();
  }

  std::unique_ptr<fakes::FakeService> start_service(bool manual_ready, bool signed_in) {
    auto service = fakes::FakeService::start(routes(manual_ready, signed_in));
    EXPECT_TRUE(service.ok()) << (service.ok() ? "" : service.error());
    return service.ok() ? std::move(service).value() : nullptr;
  }
};

TEST_F(ShellE2e, ThePageReadyCallClosesTheSplashAndTheGateShowsTheMainWindow) {
  auto service = start_service(/*manual_ready=*/false, /*signed_in=*/true);
  ASSERT_TRUE(service);
  auto shell = start_shell(*service);
  ASSERT_TRUE(shell);
  ASSERT_TRUE(shell->wait_for_stderr(kSplashClosed, 20s)) << shell->stderr_text();
  // The wall asked the service, found a user and opened the gate: the
  // hidden main window came up.
  EXPECT_TRUE(
      eventually([&] { return any_report(service->standin().requests(), "visibility", "visible"); }, 20s))
      << service->standin().diagnostics();
  const std::string err = shell->stop();
  const auto requests = service->standin().requests();

  EXPECT_THAT(err, HasSubstr("[yarvo-signin] start: off\n"));
  const auto splash = splash_line(err);
  ASSERT_TRUE(splash) << err;
  EXPECT_EQ(splash->second, "page ready") << err;
  // The first look at the flag is 1.5 s after the start.
  EXPECT_GE(splash->first, 1500);
  EXPECT_LT(splash->first, 8200);

  EXPECT_TRUE(requested(requests, "/api/entitlements/me"));
  EXPECT_EQ(fakes::first_report(requests, "initial"), Json("hidden"));
}

TEST_F(ShellE2e, ThePageSeesTheRouterAnswers) {
  auto service = start_service(/*manual_ready=*/false, /*signed_in=*/true);
  ASSERT_TRUE(service);
  // A speech tool that writes down the sign-in ticket it was given, if any.
  const auto tools = yarvo::testing::make_temp_dir("shell-tools");
  const auto ticket_log = tools / "ticket.log";
  yarvo::testing::write_script(tools / "spd-say",
                               "echo \"${YARVO_SSO_TICKET-none}\" >> '" + ticket_log.string() + "'");
  const char* path = std::getenv("PATH");
  auto shell = start_shell(*service, {{"PATH", tools.string() + ":" + (path ? path : "/usr/bin:/bin")},
                                      {"YARVO_SSO_TICKET", "ticket-from-the-launcher"}});
  ASSERT_TRUE(shell);
  const auto calls = fakes::wait_for_report(service->standin(), "calls", 16s);
  ASSERT_TRUE(calls) << shell->stderr_text();
  ASSERT_TRUE(calls->is_object()) << calls->dump();
  const Json& c = *calls;

  EXPECT_EQ(c["zelk_devtools"], Json({{"ok", false}, {"error", "Command zelk_devtools not found"}}));
  EXPECT_EQ(c["status"], Json({{"ok", false}, {"error", "Command status not allowed by ACL"}}));
  EXPECT_THAT(c["sysmon_kill"]["error"].get<std::string>(),
              StartsWith("state not managed for field `state` on command `sysmon_kill`"));
  EXPECT_EQ(c["tts_speak"]["error"],
            "invalid args `text` for command `tts_speak`: command tts_speak missing required key text");
  EXPECT_THAT(c["pty_write"]["error"].get<std::string>(),
              StartsWith("state not managed for field `state` on command `pty_write`"));
  // A row without a state reaches its body, and the family's panel guard.
  EXPECT_EQ(c["sysmon_services"],
            Json({{"ok", false},
                  {"error", "system monitor commands are only available in the System Monitor app"}}));
  // The own main page is answered; shared sign-in is off.
  EXPECT_EQ(c["yarvo_signin_state"], Json({{"ok", true}, {"value", {{"signed_in", false}}}}));
  // A ticket the shell was started with reaches none of its children (only
  // a game gets one, from the page).
  EXPECT_EQ(c["tts_stop"], Json({{"ok", true}, {"value", nullptr}}));
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(ticket_log); }));
  shell->stop();
  EXPECT_EQ(yarvo::testing::read_file(ticket_log), "none\n");
}

TEST_F(ShellE2e, TheMainWindowAllowsLocationAndDeniesNotificationsWithoutAPrompt) {
  auto service = start_service(/*manual_ready=*/false, /*signed_in=*/true);
  ASSERT_TRUE(service);
  auto shell = start_shell(*service);
  ASSERT_TRUE(shell);
  const auto permissions = fakes::wait_for_report(service->standin(), "permissions", 16s);
  ASSERT_TRUE(permissions) << shell->stop();
  // Allowed: there is no location source here, so the page learns that
  // (or times out), never that it was refused (code 1).
  EXPECT_NE((*permissions)["location"], "error 1") << permissions->dump();
  EXPECT_EQ((*permissions)["notification"], "denied") << permissions->dump();
}

TEST_F(ShellE2e, APageThatNeverCallsReadyTimesOutAfterEightSeconds) {
  // The wall reports (it opens the gate), so only the splash closes.
  auto service = start_service(/*manual_ready=*/true, /*signed_in=*/true);
  ASSERT_TRUE(service);
  auto shell = start_shell(*service);
  ASSERT_TRUE(shell);
  ASSERT_TRUE(shell->wait_for_stderr(kSplashClosed, 14s)) << shell->stderr_text();
  EXPECT_TRUE(
      eventually([&] { return any_report(service->standin().requests(), "visibility", "visible"); }, 14s));
  const std::string err = shell->stop();
  const auto splash = splash_line(err);
  ASSERT_TRUE(splash) << err;
  EXPECT_EQ(splash->second, "timeout");
  EXPECT_GE(splash->first, 8000);
  EXPECT_LT(splash->first, 8600);
}

TEST_F(ShellE2e, ASecondInstanceStartsWhileTheFirstRuns) {
  auto service = start_service(/*manual_ready=*/false, /*signed_in=*/true);
  ASSERT_TRUE(service);
  auto first = start_shell(*service);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->wait_for_stderr(kSplashClosed, 20s)) << first->stderr_text();
  auto second = start_shell(*service);
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->wait_for_stderr(kSplashClosed, 16s)) << second->stderr_text();
  for (fakes::RunningProgram* shell : {first.get(), second.get()}) {
    EXPECT_FALSE(shell->wait_for_exit(0ms)) << "ended before the test ended it: " << shell->stderr_text();
    const std::string err = shell->stop();
    const auto splash = splash_line(err);
    ASSERT_TRUE(splash) << err;
    EXPECT_EQ(splash->second, "page ready");
  }
}

TEST(ShellWithoutDisplay, ExitsWith101) {
  SpawnOptions options;
  options.argv = {YARVO_SHELL_BINARY};
  options.env = environment_with({"DISPLAY", "WAYLAND_DISPLAY"}, {{"YARVO_SHARED_SIGNIN", "0"}});
  options.stderr_stream = ChildStream::Pipe;
  auto run = run_capture(std::move(options), 30s);
  ASSERT_TRUE(run.ok()) << run.error();
  ASSERT_FALSE(run->timed_out);
  ASSERT_TRUE(WIFEXITED(run->wait_status));
  EXPECT_EQ(WEXITSTATUS(run->wait_status), 101);
  EXPECT_THAT(run->stderr_bytes, StartsWith("error while running yarvo desktop shell"));
  // Nothing of the sign-in start ran: it belongs to the setup hook.
  EXPECT_THAT(run->stderr_bytes, ::testing::Not(HasSubstr("[yarvo-signin]")));
}

}  // namespace
}  // namespace yarvo
