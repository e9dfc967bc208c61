/*
 * Runs the desktop shell as a separate program and checks it from outside, by exit status, printed
 * lines and the JSON its page hands back. A test fills in a Scenario with page scripts and extra
 * arguments, passes it to run_scenario and examines the AppRun it gets. Facts that only the page
 * can see travel through the `report` command, so those tests assert that run.report holds a value
 * before dereferencing it.
 */
#include <gtest/gtest.h>

#include <future>

#include "tests/e2e/window_shell/app_runner.h"
#include "tests/support/environment.h"

namespace yarvo::shell::testing {
namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(WindowShellApp, SecondInstanceRunsBesideTheFirstAndExitCodesComeFromAnyThread) {
  YARVO_REQUIRE_DISPLAY();
  // Each page waits 1500 ms before it asks to exit, which keeps both shells up long enough to
  // overlap. Without the wait the first could be gone before the second had started.
  auto scenario_exiting_with = [](int code) {
    Scenario scenario;
    scenario.open = "index.html";
    scenario.pages["index.html"] = page(R"(
  await new Promise(resolve => setTimeout(resolve, 1500));
  await ipc.invoke('exit_with', { code: )" +
                                        std::to_string(code) + R"( });
)");
    return scenario;
  };
  // std::launch::async forces a thread for each run; the default policy may put the work off until
  // get(), and the runs would then follow one another. The codes differ, 7 and 9, so a status that
  // reached the wrong run would show.
  auto first = std::async(std::launch::async, [&] { return run_scenario(scenario_exiting_with(7)); });
  auto second = std::async(std::launch::async, [&] { return run_scenario(scenario_exiting_with(9)); });
  const AppRun a = first.get(), b = second.get();
  EXPECT_TRUE(a.finished && b.finished) << a.output << b.output;
  EXPECT_EQ(a.status, 7) << a.output;
  EXPECT_EQ(b.status, 9) << b.output;
  EXPECT_TRUE(routed(a, "exit_with") && routed(b, "exit_with"));
}

TEST(WindowShellApp, FatalStartsEndWithStatus101) {
  YARVO_REQUIRE_DISPLAY();
  Scenario no_display;
  no_display.open = "index.html";
  no_display.pages["index.html"] = page("");
  no_display.without_display = true;
  const AppRun headless = run_scenario(no_display);
  EXPECT_EQ(headless.status, 101) << headless.output;
  EXPECT_TRUE(contains(headless.output, "error while running yarvo desktop shell")) << headless.output;

  // Copied from the headless scenario, so the display has to be switched back on; otherwise the
  // start would fail there again and never reach the setup hook.
  Scenario bad_setup = no_display;
  bad_setup.without_display = false;
  bad_setup.label = "";  // building the window fails inside the setup hook
  const AppRun failed = run_scenario(bad_setup);
  EXPECT_EQ(failed.status, 101) << failed.output;
  EXPECT_TRUE(contains(failed.output, "Failed to setup app: a window needs a label")) << failed.output;
}

TEST(WindowShellApp, WindowAttributesAreApplied) {
  YARVO_REQUIRE_DISPLAY();
  Scenario splash;
  splash.open = "index.html";
  splash.extra_args = {"--style", "splash"};
  splash.pages["index.html"] = page(R"(
  const q = name => ipc.invoke('plugin:window|' + name);
  await report({ decorated: await q('is_decorated'), resizable: await q('is_resizable'),
                 on_top: await q('is_always_on_top'), size: await q('inner_size'), scale: await q('scale_factor'),
                 background: getComputedStyle(document.documentElement).backgroundColor });
)");
  const AppRun run = run_scenario(splash);
  ASSERT_TRUE(run.report) << run.output;
  const Json r = *run.report;
  EXPECT_EQ(r["decorated"], false);
  EXPECT_EQ(r["resizable"], false);
  EXPECT_EQ(r["on_top"], true);
  // The app asks for 640 by 400 logical pixels while inner_size answers in device pixels, so at a
  // scale factor of 2 the expected size is 1280 by 800.
  const int scale = r["scale"];
  EXPECT_EQ(r["size"], Json({{"width", 640 * scale}, {"height", 400 * scale}}));

  Scenario hidden = splash;
  // The argument list is replaced whole, so nothing of the splash style carries over from the
  // copied scenario.
  hidden.extra_args = {"--style", "hidden"};
  hidden.pages["index.html"] = page(R"(
  await report({ visible: await ipc.invoke('plugin:window|is_visible') });
)");
  const AppRun hidden_run = run_scenario(hidden);
  ASSERT_TRUE(hidden_run.report) << hidden_run.output;
  EXPECT_EQ((*hidden_run.report)["visible"], false) << "a hidden window's page still loads and calls";
}

TEST(WindowShellApp, LocalPagesAreSecureAndFetchTheirAssets) {
  YARVO_REQUIRE_DISPLAY();
  Scenario scenario;
  scenario.open = "index.html";
  scenario.pages["data.json"] = R"({"answer": 42, "text": "\u00e9"})";
  // A missing asset may surface as a rejected fetch or as a response whose ok is false; the script
  // counts either as a failure.
  scenario.pages["index.html"] = page(R"(
  const found = await fetch('data.json');
  const missing = await settle(fetch('nothing.json'));
  await report({ secure: window.isSecureContext, origin: location.origin, mime: found.headers.get('content-type'),
                 body: await found.json(), missing_failed: missing.ok === false || missing.value.ok === false });
)");
  const AppRun run = run_scenario(scenario);
  ASSERT_TRUE(run.report) << run.output;
  const Json r = *run.report;
  EXPECT_EQ(r["secure"], true);
  EXPECT_EQ(r["mime"], "application/json");
  EXPECT_EQ(r["body"], Json({{"answer", 42}, {"text", "\u00e9"}}));
  EXPECT_EQ(r["missing_failed"], true);
}

TEST(WindowShellApp, PermissionRequestsReachTheHook) {
  YARVO_REQUIRE_DISPLAY();
  Scenario scenario;
  scenario.open = "index.html";
  scenario.extra_args = {"--permission-hook", "on"};
  scenario.pages["index.html"] = page(R"(
  const code = await new Promise(resolve =>
      navigator.geolocation.getCurrentPosition(() => resolve(0), error => resolve(error.code)));
  await report({ code: code });
)");
  const AppRun run = run_scenario(scenario);
  ASSERT_TRUE(run.report) << run.output;
  EXPECT_EQ((*run.report)["code"], 1) << "the hook denied it: PERMISSION_DENIED";
  // Comparing the whole list also catches a repeated request or one of another kind.
  EXPECT_EQ(run.lines("PERMISSION"), std::vector<std::string>{"geolocation"});
}

}  // namespace
}  // namespace yarvo::shell::testing
