// The window commands in a real shell: pages of the panel host, served by the
// service stand-in, drive them through the bridge, and probes of the test
// shell read the windows back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "src/config/build_settings.h"
#include "tests/fakes/fake_service.h"
#include "tests/fakes/fake_tools.h"
#include "tests/fakes/netns.h"
#include "tests/fakes/page_prelude.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"

namespace yarvo {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Not;

const std::string kHost(config::kServiceHost);
const std::string kOrigin = "https://" + kHost;

// Probes of the test shell, after the shared prelude.
const char* const kWindowProbes = R"(
const geometry = label => ipc.invoke('geometry', { label });
const centred = (g, w, h) => g && g.width === w && g.height === h &&
    Math.abs(g.x - (g.area.x + (g.area.width - w) / 2)) <= 1 &&
    Math.abs(g.y - (g.area.y + (g.area.height - h) / 2)) <= 1;
)";

// The script is pasted into an async function after the prelude, the probes and the HOST and
// ORIGIN constants, so it can use `await` and all of those names. If it throws, the catch reports
// an object with `crashed`, which the tests check for before they look at any answer. The text
// goes in unescaped, so it must not contain a closing script tag.
std::string html(const std::string& script) {
  return std::string("<!doctype html><html><head><meta charset=\"utf-8\"></head><body><script>") +
         fakes::kPagePrelude + kWindowProbes + "const HOST = '" + kHost + "', ORIGIN = '" + kOrigin +
         "';\n(async () => {\n" + script +
         "\n})().catch(e => ipc.invoke('report', { result: { crashed: String(e) } "
         "}));</script></body></html>";
}

Json page_route(const std::string& path, const std::string& script) {
  return Json{{"method", "GET"},
              {"path", path},
              {"headers", {{"Content-Type", "text/html; charset=utf-8"}}},
              {"body", html(script)}};
}

// run() does the work and leaves the service and the shell's output in the fixture, so that a test
// can still ask which paths were fetched and quote the output in a failure. Googletest makes a new
// fixture for each test, so these fields do not carry over from one test to the next.
class WindowCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    YARVO_REQUIRE_NETNS();
    YARVO_REQUIRE_DISPLAY();
    second_log_ = yarvo::testing::make_temp_dir("window-commands") / "second.log";
  }

  // Runs the test shell on the main page; the page's report.
  Json run(const Json& routes, std::vector<std::pair<std::string, std::string>> set = {}) {
    auto service = fakes::FakeService::start(routes);
    EXPECT_TRUE(service.ok()) << (service.ok() ? "" : service.error());
    // The null returned on failure is no object, so the callers stop at their ASSERT on
    // `is_object()` and do not index into it.
    if (!service.ok()) return nullptr;
    service_ = std::move(*service);
    // Added to the caller's own variables, so a test that replaces PATH still passes the log's
    // place to the shell.
    set.emplace_back("WINDOW_COMMANDS_SECOND_LOG", second_log_.string());
    auto captured = service_->run({WINDOW_COMMANDS_TEST_APP, "--page", kOrigin + "/test/main.html"},
                                  std::chrono::seconds(120), std::move(set));
    EXPECT_TRUE(captured.ok()) << (captured.ok() ? "" : captured.error());
    if (!captured.ok()) return nullptr;
    output_ = captured->stdout_bytes + captured->stderr_bytes;
    std::istringstream lines(captured->stdout_bytes);
    for (std::string line; std::getline(lines, line);) {
      // The first line with the tag wins, and 7 is the length of `REPORT ` with its space. Parsing
      // with exceptions off turns broken JSON into a discarded value, which again fails
      // `is_object()` in the test and throws nothing here.
      if (line.rfind("REPORT ", 0) == 0) return Json::parse(line.substr(7), nullptr, false);
    }
    ADD_FAILURE() << "no report; the shell said:\n" << output_;
    return nullptr;
  }

  std::vector<std::string> requested_paths() const {
    std::vector<std::string> paths;
    for (const auto& request : service_->standin().requests()) paths.push_back(request.path);
    return paths;
  }

  static Json refused(const std::string& text) { return Json{{"ok", false}, {"error", text}}; }
  static Json answered_null() { return Json{{"ok", true}, {"value", nullptr}}; }

  fs::path second_log_;
  std::unique_ptr<fakes::FakeService> service_;
  std::string output_;
};

// The window is first made small and then set to the fallback size, so each geometry is the result
// of a real change. The page polls for both, as a resize need not have taken effect by the time
// the command answers.
TEST_F(WindowCommands, SizeClampsResizesAndCentresTheCallingWindow) {
  const Json report = run(Json::array({page_route("/test/main.html", R"(
    const out = {};
    out.unknown = await settle(ipc.invoke('yarvo_window_ctl', { op: 'Size' }));
    out.badWidth = await settle(ipc.invoke('yarvo_window_ctl', { op: 'close', width: 'wide' }));
    out.small = await settle(ipc.invoke('yarvo_window_ctl', { op: 'size', width: 100, height: 100 }));
    out.smallGeometry = await waitFor(() => geometry('main'), g => centred(g, 320, 240));
    out.ontop = await settle(ipc.invoke('yarvo_window_ctl', { op: 'ontop' }));
    out.frameless = await settle(ipc.invoke('yarvo_window_ctl', { op: 'frameless' }));
    out.flags = await geometry('main');
    out.fallback = await settle(ipc.invoke('yarvo_window_ctl', { op: 'size' }));
    out.fallbackGeometry = await waitFor(() => geometry('main'), g => centred(g, 1280, 800));
    ipc.invoke('report', { result: out });
  )")}));
  ASSERT_TRUE(report.is_object()) << output_;
  ASSERT_FALSE(report.contains("crashed")) << report.dump();

  EXPECT_EQ(report["unknown"], refused("yarvo_window_ctl: unknown op"));
  // The op here is `close`, so the bad width has to be refused before the op is acted on; the rest
  // of the script needs this window open. ASSERT guards the read of the error text that follows.
  ASSERT_EQ(report["badWidth"]["ok"], false) << report.dump();
  EXPECT_THAT(report["badWidth"]["error"].get<std::string>(),
              ::testing::StartsWith("invalid args `width` for command `yarvo_window_ctl`: "));

  for (const auto& [answer, geometry, width, height] :
       {std::tuple{"small", "smallGeometry", 320, 240},
        std::tuple{"fallback", "fallbackGeometry", 1280, 800}}) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(report[answer], answered_null());
    const Json& g = report[geometry];
    ASSERT_TRUE(g.is_object()) << report.dump();
    EXPECT_EQ(g["width"], width);
    EXPECT_EQ(g["height"], height);
    // The position is taken within the area the shell reports, which need not begin at 0,0. For an
    // area of 1920 by 1080 at 0,0 the small window belongs at x = (1920 - 320) / 2 = 800 and y =
    // (1080 - 240) / 2 = 420; one pixel either way allows for rounding.
    const int area_x = g["area"]["x"], area_y = g["area"]["y"];
    const int area_width = g["area"]["width"], area_height = g["area"]["height"];
    EXPECT_NEAR(g["x"].get<int>(), area_x + (area_width - width) / 2, 1) << g.dump();
    EXPECT_NEAR(g["y"].get<int>(), area_y + (area_height - height) / 2, 1) << g.dump();
  }
  EXPECT_EQ(report["ontop"], answered_null());
  EXPECT_EQ(report["frameless"], answered_null());
  EXPECT_EQ(report["flags"]["keep_above"], true);
  EXPECT_EQ(report["flags"]["decorated"], false);
}

// The main page opens the second window, then waits until that page has reported through
// `second_page`, so the next call with an equal label meets a window that is already built and
// loaded. The refused attempts use a label of their own, which would show up in the window list
// had one got through.
TEST_F(WindowCommands, OpenWindowBuildsALabelledWindowWithTheBridgeOnceAndRefusesOtherHosts) {
  const Json report = run(Json::array({
      page_route("/test/main.html", R"(
        const out = {};
        const open = args => settle(ipc.invoke('yarvo_open_window', args));
        out.foreign = await open({ url: 'https://evil.example/test/second.html', label: 'yarvo-battle-9' });
        out.plainHttp = await open({ url: 'http://' + HOST + '/test/second.html', label: 'yarvo-battle-9' });
        out.noAddress = await open({ url: 'no address', label: 'yarvo-battle-9' });
        out.open = await open({ url: 'HTTPS://' + HOST.toUpperCase() + ':443/test/./second.html?from=main',
                                label: 'yarvo-battle-1 (!)', title: 'Battle', width: 100 });
        out.seen = await waitFor(() => ipc.invoke('second_page_seen'), s => s !== null);
        out.again = await open({ url: ORIGIN + '/test/other.html', label: 'yarvo-battle-1!', title: 'Other' });
        await new Promise(r => setTimeout(r, 300));
        out.second = await geometry('yarvo-battle-1');
        out.windows = await ipc.invoke('windows');
        ipc.invoke('report', { result: out });
      )"),
      page_route("/test/second.html", R"(
        await ipc.invoke('second_page', { seen: {
          panel: window.__YV_PANEL_URL,
          bridge: window.__YARVO_DESKTOP__ === true && window.__YARVO_DESKTOP_BRIDGE_INSTALLED__ === true,
          scopeGuard: typeof window.__yvScopeTarget,
          href: location.href } });
      )"),
      page_route("/test/other.html", "await ipc.invoke('second_page', { seen: 'wrong page' });"),
  }));
  ASSERT_TRUE(report.is_object()) << output_;
  ASSERT_FALSE(report.contains("crashed")) << report.dump();

  EXPECT_EQ(report["foreign"], refused("yarvo_open_window: foreign host refused"));
  EXPECT_EQ(report["plainHttp"], refused("yarvo_open_window: foreign host refused"));
  EXPECT_EQ(report["noAddress"], refused("yarvo_open_window: bad address"));

  EXPECT_EQ(report["open"], answered_null());
  const Json& seen = report["seen"];
  ASSERT_TRUE(seen.is_object()) << report.dump();
  EXPECT_EQ(seen["panel"], std::string(config::kPanelAddress));  // the panel's, not the window's own
  EXPECT_EQ(seen["bridge"], true);
  EXPECT_EQ(seen["scopeGuard"], "function");
  // The address is normalised on the way: the scheme and host go to lower case, the default port
  // 443 and the `./` are dropped, and the query stays.
  EXPECT_EQ(seen["href"], kOrigin + "/test/second.html?from=main");

  // The same label (after sanitising) only brings the window forward.
  EXPECT_EQ(report["again"], answered_null());
  const Json& second = report["second"];
  ASSERT_TRUE(second.is_object()) << report.dump();
  // Title and address are still those of the first call, as the second merely reused the window.
  // The width asked for was 100 and comes out as 480, while the height was left out and comes out
  // as 800.
  EXPECT_EQ(second["title"], "Battle");
  EXPECT_EQ(second["width"], 480);
  EXPECT_EQ(second["height"], 800);
  EXPECT_EQ(second["visible"], true);
  EXPECT_EQ(second["url"], kOrigin + "/test/second.html?from=main");

  const auto windows = report["windows"].get<std::vector<std::string>>();
  EXPECT_THAT(windows, ::testing::UnorderedElementsAre("main", "yarvo-battle-1"));
  // The page pauses 300 ms after the second call, which gives an unwanted load the time to reach
  // the service.
  EXPECT_THAT(requested_paths(), Not(Contains("/test/other.html")));
}

TEST_F(WindowCommands, OpenAppWindowStartsTheShellAgainWithTheSerialisedAddress) {
  const Json report = run(Json::array({page_route("/test/main.html", R"(
    const out = {};
    const start = args => settle(ipc.invoke('yarvo_open_app_window', args));
    out.foreign = await start({ url: 'https://evil.example/app/battle' });
    out.relative = await start({ url: '/app/battle' });
    out.missing = await start({});
    out.started = await start({ url: 'HTTPS://' + HOST.toUpperCase() + ':443/app/battle/../sim?x=1' });
    ipc.invoke('report', { result: out });
  )")}));
  ASSERT_TRUE(report.is_object()) << output_;
  ASSERT_FALSE(report.contains("crashed")) << report.dump();

  EXPECT_EQ(report["foreign"], refused("foreign host refused"));
  EXPECT_EQ(report["relative"], refused("bad address"));
  ASSERT_EQ(report["missing"]["ok"], false);
  EXPECT_THAT(report["missing"]["error"].get<std::string>(),
              ::testing::StartsWith("invalid args `url` for command `yarvo_open_app_window`: "));
  EXPECT_EQ(report["started"], answered_null());

  // The run ends only once every holder of its output has, the second
  // instance included, so the log is complete here.
  EXPECT_EQ(yarvo::testing::read_file(second_log_), kOrigin + "/app/sim?x=1\n");
}

TEST_F(WindowCommands, SpeechRunsTheSpeechToolFirstOnPathThroughTheRouter) {
  fakes::FakeTools tools;
  ASSERT_TRUE(tools.add("spd-say"));
  const Json report = run(Json::array({page_route("/test/main.html", R"(
    const out = {};
    out.available = await settle(ipc.invoke('tts_available'));
    out.spoken = await settle(ipc.invoke('tts_speak', { text: '--help me', lang: 'fa-IR', rate: 2 }));
    out.stopped = await settle(ipc.invoke('tts_stop'));
    ipc.invoke('report', { result: out });
  )")}),
                          {{"PATH", tools.path_first()}});
  ASSERT_TRUE(report.is_object()) << output_;
  ASSERT_FALSE(report.contains("crashed")) << report.dump();

  EXPECT_EQ(report["available"], (Json{{"ok", true}, {"value", true}}));
  EXPECT_EQ(report["spoken"], answered_null());
  EXPECT_EQ(report["stopped"], answered_null());
  // Nobody waits for the speaking child, so its call may be logged late.
  const std::vector<std::string> speak = {"-r", "100", "-l", "fa", "--", "--help me"};
  auto calls = tools.arguments("spd-say");
  // At most 100 rounds of 50 ms, about 5 seconds, and it stops as soon as the call is there. A
  // call that never comes ends the loop too and fails below with the shell's output.
  for (int i = 0; i < 100 && std::find(calls.begin(), calls.end(), speak) == calls.end(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    calls = tools.arguments("spd-say");
  }
  EXPECT_THAT(calls, Contains(speak)) << output_;
}

}  // namespace
}  // namespace yarvo
