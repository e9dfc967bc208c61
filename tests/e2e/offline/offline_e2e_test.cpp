// The shell when the service cannot be reached, as a person on a bad network
// meets it: the production binary on an X server of the test's own, a fresh
// profile, and the service stand-in behind the CONNECT proxy (or no proxy at
// all). Each row starts the shell one way, then changes how the service is
// reached and acts as the user would.
//
// The offline wall is the shell's own page, with no script of the test in
// it, so it is told from the engine's error page by what it does: it shows
// the hidden main window itself as soon as it is drawn (the engine's page
// never does; the splash watchdog would, but only after its line at 8 s),
// and its "check again", pressed on the keyboard, starts a new load of the
// panel address, which the proxy or the stand-in sees. Where the window is
// up already, the wall is told by its colours on the screen.
//
// Beside the table: pages of the panel that navigate or stall on their own
// once it came up signed in, and further windows whose page fails or hangs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shared-signin/src/marker.h"
#include "src/config/build_settings.h"
#include "support/json.h"
#include "support/spawn.h"
#include "tests/e2e/mainroad/desktop.h"
#include "tests/e2e/offline/screen.h"
#include "tests/fakes/fake_service.h"
#include "tests/fakes/netns.h"
#include "tests/fakes/profile.h"
#include "tests/fakes/running_program.h"
#include "tests/support/case_name.h"
#include "tests/support/environment.h"
#include "tests/support/waiting.h"

namespace yarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using yarvo::testing::eventually;

const std::string kServiceHost(config::kServiceHost);

std::string panel_path() {
  const std::string_view panel = config::kPanelAddress;
  return std::string(panel.substr(panel.find('/', std::string_view("https://").size())));
}

// How the shell reaches the service from some moment on.
enum class Way {
  Service,         // the stand-in answers (after `delay_ms` for the page)
  Unavailable,     // the stand-in answers every request with 503
  NoName,          // no proxy: the service's name does not resolve
  Refused,         // the proxy the shell was given does not listen
  BadGateway,      // the proxy answers 502: the service is down behind it
  BadCertificate,  // the service shows a certificate nobody here signed
  LinkDown,        // loopback goes down, no reset: open connections stay and nothing answers
};

struct Serve {
  Way way;
  int delay_ms = 0;
};

enum class First {
  WallAtOnce,        // the failure is answered by the wall, which shows the window long before 8 s
  WallFromWatchdog,  // nothing came by 8 s: the watchdog's wall; the late page is not shown
  Panel,             // the panel, signed in
};

enum class Act {
  CheckAgain,      // pressed up to three times, in case the keys came before the wall
  CheckAgainOnce,  // the wall is known to be on screen: one press
  Reload,          // the panel reloads itself (a key it listens for)
  SignOutElsewhereAt6s,
};

enum class Outcome {
  WallAgain,   // a new attempt that fails: the wall again, whose "check again" tries once more
  Panel,       // the panel address is requested and its page shown
  Reset,       // the signed-out watch clears the session and loads the start address again
  WallInTime,  // the load that never commits is given up: the wall is on screen within 8.5 s
  PanelAgain,  // the reload commits, late but in time, and the panel runs again
};

struct Step {
  Serve serve;
  Act act;
  Outcome outcome;
};

struct Row {
  std::string name;
  Serve start;
  First first;
  std::vector<Step> steps;
  bool shared_signin = false;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const std::vector<Row>& rows() {
  static const std::vector<Row> all = {
      {"no_name", {Way::NoName}, First::WallAtOnce, {}},
      {"proxy_502",
       {Way::BadGateway},
       First::WallAtOnce,
       {{{Way::BadGateway}, Act::CheckAgain, Outcome::WallAgain}}},
      {"refused", {Way::Refused}, First::WallAtOnce, {{{Way::Service}, Act::CheckAgain, Outcome::Panel}}},
      {"bad_certificate",
       {Way::BadCertificate},
       First::WallAtOnce,
       {{{Way::BadCertificate}, Act::CheckAgain, Outcome::WallAgain}}},
      // The page itself answers, with an error: the wall drawn over it.
      {"service_503",
       {Way::Unavailable},
       First::WallAtOnce,
       {{{Way::Service}, Act::CheckAgain, Outcome::Panel}}},
      {"first_page_10s_late",
       {Way::Service, 10000},
       First::WallFromWatchdog,
       {{{Way::Service}, Act::CheckAgain, Outcome::Panel}}},
      {"back_after_a_failed_start",
       {Way::BadGateway},
       First::WallAtOnce,
       {{{Way::Service}, Act::CheckAgain, Outcome::Panel}}},
      {"check_again_into_a_failing_load",
       {Way::BadGateway},
       First::WallAtOnce,
       {{{Way::BadCertificate}, Act::CheckAgain, Outcome::WallAgain},
        {{Way::Service}, Act::CheckAgain, Outcome::Panel}}},
      {"watch_after_a_slow_first_page",
       {Way::Service, 2500},
       First::Panel,
       {{{Way::Service, 2500}, Act::SignOutElsewhereAt6s, Outcome::Reset}},
       /*shared_signin=*/true},
      // A later load that hangs: the engine resends the request on the
      // tunnel it kept open, so the load neither fails nor finishes.
      {"stalled_reload",
       {Way::Service},
       First::Panel,
       {{{Way::LinkDown}, Act::Reload, Outcome::WallInTime},
        {{Way::Service}, Act::CheckAgainOnce, Outcome::Panel},
        {{Way::Service, 5000}, Act::Reload, Outcome::PanelAgain}}},
  };
  return all;
}

// The panel, white, with the keys a person (the test) presses: r reloads
// it; b reloads it into a page that reloads itself at once (through a
// cookie the routes can tell); o opens a further window of the panel host.
const char* const kPanelPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>panel</title></head>"
    "<body style=\"background:#fff\"><p>panel</p><script>"
    "addEventListener('keydown', e => {"
    "  if (e.key === 'r') location.reload();"
    "  if (e.key === 'b') { document.cookie = 'yv-bounce=1; path=/'; location.reload(); }"
    "  if (e.key === 'o') window.__YV_IPC.invoke('yarvo_open_window', {"
    "    url: location.origin + '/app/battle?room=1', label: 'yarvo-battle-1', width: 640, height: 480 });"
    "});"
    "</script></body></html>";

Json html_route(const std::string& path, const std::string& body) {
  return {{"method", "GET"},
          {"path", path},
          {"headers", {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}}},
          {"body", body}};
}

Json signed_in_route() {
  return {{"method", "GET"},
          {"path", "/api/entitlements/me"},
          {"headers", {{"Content-Type", "application/json"}}},
          {"body", R"({"user":{"id":"u-1"}})"}};
}

template <class T>
Json with(Json route, const char* member, T value) {
  route[member] = value;
  return route;
}

Json panel_routes(int delay_ms) {
  return Json::array(
      {with(html_route("/app/simulation*", kPanelPage), "delay_ms", delay_ms), signed_in_route()});
}

Json unavailable_routes() {
  return Json::array({{{"path", "*"}, {"status", 503}, {"body", "down for maintenance"}}});
}

bool is_main(const desktop::Window& w) { return w.width >= 900 && w.height >= 600; }

// The wall's button, in either of its forms; nothing else here has its blue.
bool wall_on_screen(const desktop::Window& window) {
  const auto button = screen::pixels_of(window.id, {0x2f, 0x7d, 0xe1});
  return button && *button > 2000;
}

// The stand-ins, and which of them the shell reaches.
class Network {
 public:
  Result<Unit> start(Way first) {
    auto service = fakes::FakeService::start(panel_routes(0));
    if (!service) return Err{service.error()};
    service_ = std::move(*service);
    proxy_port_ = first == Way::Refused ? fakes::unused_loopback_port() : service_->proxy().port();
    no_proxy_ = first == Way::NoName;
    return Unit{};
  }

  void serve(const Serve& serve) {
    if (serve.way == Way::LinkDown) {
      ASSERT_NO_FATAL_FAILURE(ip({"link", "set", "lo", "down"}));
      link_down_ = true;
      return;
    }
    if (link_down_) {
      // Bringing the link up again does not bring back the route through it.
      ASSERT_NO_FATAL_FAILURE(ip({"link", "set", "lo", "up"}));
      ASSERT_NO_FATAL_FAILURE(ip({"route", "replace", "default", "dev", "lo"}));
      link_down_ = false;
    }
    switch (serve.way) {
      case Way::LinkDown:  // served above
      case Way::NoName:
      case Way::Refused:  // fixed by how the shell was started
        return;
      case Way::Service:
      case Way::Unavailable:
        if (proxy_port_ != service_->proxy().port() && !late_proxy_) {
          std::vector<std::pair<std::string, int>> routes;
          for (const auto& host : fakes::service_host_names())
            routes.emplace_back(host, service_->standin().port());
          auto proxy = fakes::ConnectProxy::start(routes, {}, proxy_port_);
          ASSERT_TRUE(proxy.ok()) << proxy.error();
          late_proxy_ = std::move(*proxy);
        }
        service_->standin().set_routes(serve.way == Way::Service ? panel_routes(serve.delay_ms)
                                                                 : unavailable_routes());
        service_->proxy().route(kServiceHost, service_->standin().port());
        return;
      case Way::BadGateway:
        service_->proxy().route(kServiceHost, fakes::unused_loopback_port());
        return;
      case Way::BadCertificate:
        if (!untrusted_) {
          fakes::StandInOptions options;
          options.untrusted_certificate = true;
          auto standin = fakes::ServiceStandIn::start(panel_routes(0), options);
          ASSERT_TRUE(standin.ok()) << standin.error();
          untrusted_ = std::move(*standin);
        }
        service_->proxy().route(kServiceHost, untrusted_->port());
        return;
    }
  }

  std::vector<std::string> shell_environment(
      const std::vector<std::pair<std::string, std::string>>& set) const {
    auto all = set;
    if (!no_proxy_) all.emplace_back("https_proxy", "http://127.0.0.1:" + std::to_string(proxy_port_));
    return environment_with({"https_proxy", "http_proxy", "HTTPS_PROXY", "HTTP_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"},
                            all);
  }

  // Every way the shell tried to reach the service host through the proxy.
  std::size_t attempts() const {
    std::size_t count = 0;
    for (const auto& connect : service_->proxy().connects()) count += connect.host == kServiceHost ? 1 : 0;
    return count;
  }
  // The attempts once the view has stopped retrying the last load (it may
  // open a few tunnels for one).
  std::size_t settled_attempts() const {
    std::size_t count = attempts();
    for (auto still_since = Clock::now(); Clock::now() - still_since < 800ms;) {
      std::this_thread::sleep_for(100ms);
      if (const std::size_t now = attempts(); now != count) {
        count = now;
        still_since = Clock::now();
      }
    }
    return count;
  }
  std::vector<fakes::LoggedRequest> requests() const { return service_->standin().requests(); }
  std::vector<fakes::LoggedReply> replies() const { return service_->standin().replies(); }
  // Answers from these routes from the next request on.
  void set_routes(const Json& routes) { service_->standin().set_routes(routes); }
  // The index of the first request after `from` for which `is` holds.
  std::optional<std::size_t> request_after(std::size_t from,
                                           const std::function<bool(const fakes::LoggedRequest&)>& is) const {
    const auto all = requests();
    for (std::size_t i = from; i < all.size(); ++i) {
      if (is(all[i])) return i;
    }
    return std::nullopt;
  }
  std::string refused_handshakes() const { return untrusted_ ? untrusted_->diagnostics() : ""; }

  // `ip` in the test's own network namespace.
  static void ip(std::vector<std::string> arguments) {
    SpawnOptions options;
    options.argv = {"ip"};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.stderr_stream = ChildStream::Pipe;
    auto run = run_capture(std::move(options), 10s);
    ASSERT_TRUE(run.ok()) << run.error();
    ASSERT_FALSE(run->timed_out);
    ASSERT_EQ(yarvo::testing::exit_code(run->wait_status), 0) << run->stderr_bytes;
  }

  std::string what_happened() const {
    std::string text = "service:\n";
    for (const auto& request : requests()) text += "  " + request.method + " " + request.path + "\n";
    text += "proxy:\n";
    for (const auto& connect : service_->proxy().connects())
      text += "  " + connect.host + " " + std::to_string(connect.status) + "\n";
    return text + "untrusted:\n" + refused_handshakes();
  }

 private:
  std::unique_ptr<fakes::FakeService> service_;
  std::unique_ptr<fakes::ConnectProxy> late_proxy_;
  std::unique_ptr<fakes::ServiceStandIn> untrusted_;
  int proxy_port_ = 0;
  bool no_proxy_ = false;
  bool link_down_ = false;
};

bool is_panel_load(const fakes::LoggedRequest& request) {
  return request.method == "GET" && request.path.rfind("/app/simulation", 0) == 0;
}
bool is_question(const fakes::LoggedRequest& request) { return request.path == "/api/entitlements/me"; }

class ShellOnItsOwnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    YARVO_REQUIRE_NETNS();
    YARVO_REQUIRE_DISPLAY();
    // Keys go to whatever has the focus: a display of this test's own.
    auto display = desktop::PrivateDisplay::start();
    ASSERT_TRUE(display.ok()) << display.error();
    display_ = std::move(*display);
    setenv("DISPLAY", display_->name().c_str(), 1);
  }

  void start_shell(bool shared_signin = false) {
    auto set = fakes::Profile::make("offline-profile").variables();
    if (shared_signin) {
      store_ = yarvo::testing::make_temp_dir("store");
      set.emplace_back("YARVO_SIGNIN_DIR", store_.string());
      // No keyring: the start finds no shared record ("no-vault"); the watch runs all the same.
      set.emplace_back("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (store_ / "no-bus").string());
    } else {
      set.emplace_back("YARVO_SHARED_SIGNIN", "0");
    }
    started_ = Clock::now();
    shell_ = std::make_unique<fakes::RunningProgram>(std::vector<std::string>{YARVO_SHELL_BINARY},
                                                     network_.shell_environment(set));
    ASSERT_TRUE(shell_->started()) << shell_->error();
  }

  std::chrono::milliseconds since_start() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
  }

  std::optional<desktop::Window> main_window(std::chrono::milliseconds limit) const {
    return desktop::wait_for_window(shell_->pid(), is_main, limit);
  }

  // "Check again" as a person reaches it: a click on the wall's background
  // (so that nothing is focused), one Tab to the wall's only control, then
  // Return. Pressed again (up to three times) while `happened` does not
  // hold, in case the keys came before the wall did. In the main window, or
  // the window of the shell that `which` picks.
  bool check_again_until(const std::function<bool()>& happened, int presses = 3,
                         const std::function<bool(const desktop::Window&)>& which = is_main) const {
    for (int press = 0; press < presses; ++press) {
      auto window = desktop::wait_for_window(shell_->pid(), which, 10s);
      if (!window) return false;
      desktop::focus(*window);
      desktop::click(*window, 10, 10);
      desktop::press_key("Tab");
      desktop::press_key("Return");
      if (eventually(happened, 8s)) return true;
    }
    return false;
  }

  std::string what_happened() const {
    return network_.what_happened() + "shell (" + std::to_string(since_start().count()) + " ms):\n" +
           (shell_ ? shell_->stderr_text() : "");
  }

  // Whether the page in the window showed it (yarvo_gate_show or
  // yarvo_gate_open) rather than the splash watchdog: the watchdog shows the
  // main window only right after its line, and only when it found the page
  // not ready. Times from the clock of the shell's stderr lines.
  void expect_shown_by_the_page(const std::string& what) const {
    auto window = main_window(20s);
    ASSERT_TRUE(window) << what << ": the main window never came up\n" << what_happened();
    const auto seen = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    const auto line = shell_->wait_for_stderr("splash: closed after ", 15s);
    ASSERT_TRUE(line) << what_happened();
    if (shell_->stderr_text().find(" ms (page ready)") != std::string::npos) return;
    EXPECT_LT(seen, *line) << what << ": the window came up with the watchdog, not before it\n"
                           << what_happened();
  }

  std::unique_ptr<desktop::PrivateDisplay> display_;
  Network network_;
  std::unique_ptr<fakes::RunningProgram> shell_;
  fs::path store_;
  Clock::time_point started_;
};

class OfflineWall : public ShellOnItsOwnDisplay, public ::testing::WithParamInterface<Row> {
 protected:
  void expect_first(First first) {
    switch (first) {
      case First::WallAtOnce:
        ASSERT_NO_FATAL_FAILURE(expect_shown_by_the_page("the wall"));
        break;
      case First::WallFromWatchdog: {
        ASSERT_TRUE(eventually([&] { return network_.request_after(0, is_panel_load).has_value(); }, 20s))
            << what_happened();
        const auto asked = Clock::now();
        ASSERT_TRUE(main_window(20s)) << what_happened();
        // The page comes 10 s after it was asked for, once the wall holds
        // the window; it must not take the window back from the wall.
        std::this_thread::sleep_for(asked + 11500ms - Clock::now());
        const auto requests = network_.requests();
        EXPECT_EQ(std::count_if(requests.begin(), requests.end(), is_panel_load), 1) << what_happened();
        EXPECT_FALSE(network_.request_after(0, is_question)) << "the late page was shown\n"
                                                             << what_happened();
        break;
      }
      case First::Panel:
        ASSERT_TRUE(eventually([&] { return network_.request_after(0, is_question).has_value(); }, 20s))
            << what_happened();
        ASSERT_NO_FATAL_FAILURE(expect_shown_by_the_page("the panel"));
        break;
    }
  }

  void act_and_expect(const Step& step) {
    if (step.act == Act::SignOutElsewhereAt6s) {
      ASSERT_EQ(step.outcome, Outcome::Reset);
      std::this_thread::sleep_for(6s - since_start());
      const std::size_t before = network_.requests().size();
      const auto marked = Clock::now();
      signin::stamp_signed_out(store_);
      const auto noticed =
          shell_->wait_for_stderr("[yarvo-signin] signed out elsewhere: clearing this app's cookies", 5s);
      ASSERT_TRUE(noticed) << what_happened();
      const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - marked);
      // One period of the watch, with room for a loaded machine.
      EXPECT_LT(after, 1500ms + 700ms) << after.count() << " ms";
      EXPECT_TRUE(eventually([&] { return network_.request_after(before, is_panel_load).has_value(); }, 5s))
          << "the start address was not loaded again\n"
          << what_happened();
      return;
    }
    if (step.act == Act::Reload) {
      ASSERT_NO_FATAL_FAILURE(reload_and_expect(step.outcome));
      return;
    }

    switch (step.outcome) {
      case Outcome::WallAgain: {
        const auto earlier = network_.requests();
        const auto questions = std::count_if(earlier.begin(), earlier.end(), is_question);
        for (int round = 0; round < 2; ++round) {
          // The second round presses the "check again" of the wall that
          // answered the first round's failed load.
          const std::size_t before = network_.settled_attempts();
          ASSERT_TRUE(check_again_until([&] { return network_.attempts() > before; }))
              << "round " << round << ": no new attempt\n"
              << what_happened();
        }
        const auto requests = network_.requests();
        EXPECT_EQ(std::count_if(requests.begin(), requests.end(), is_question), questions) << what_happened();
        if (step.serve.way == Way::BadCertificate) {
          EXPECT_THAT(network_.refused_handshakes(), ::testing::HasSubstr("handshake")) << what_happened();
        }
        break;
      }
      case Outcome::Panel: {
        const std::size_t before = network_.requests().size();
        std::optional<std::size_t> load;
        ASSERT_TRUE(check_again_until(
            [&] {
              load = network_.request_after(before, is_panel_load);
              return load.has_value();
            },
            step.act == Act::CheckAgainOnce ? 1 : 3))
            << what_happened();
        EXPECT_EQ(network_.requests()[*load].path, panel_path());
        // The panel's own page ran: its sign-in wall asked the service.
        EXPECT_TRUE(eventually([&] { return network_.request_after(*load, is_question).has_value(); }, 15s))
            << what_happened();
        break;
      }
      case Outcome::Reset:
        FAIL() << "a reset follows a sign-out elsewhere";
      case Outcome::WallInTime:
      case Outcome::PanelAgain:
        FAIL() << "these follow a reload";
    }
  }

  void reload_and_expect(Outcome outcome) {
    auto window = main_window(10s);
    ASSERT_TRUE(window) << what_happened();
    // The sign-in wall draws the same blue button while the panel's sign-in
    // is asked, which takes longer on a busy machine: the panel has settled
    // once it is gone.
    ASSERT_TRUE(eventually([&] { return !wall_on_screen(*window); }, 10s))
        << "the panel is not what the window shows\n"
        << what_happened();
    const std::size_t before = network_.requests().size();
    desktop::focus(*window);
    desktop::click(*window, 10, 10);
    desktop::press_key("r");
    const auto reloaded = Clock::now();
    if (outcome == Outcome::WallInTime) {
      const bool walled = eventually([&] { return wall_on_screen(*window); }, 8500ms);
      const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - reloaded);
      ASSERT_TRUE(walled) << "no wall " << after.count() << " ms after the reload\n" << what_happened();
      EXPECT_LE(after, 8500ms);
      // Not at once: the reload hung, rather than failing to connect, and was given up.
      EXPECT_GE(after, 7s) << after.count() << " ms\n" << what_happened();
      EXPECT_FALSE(network_.request_after(before, is_panel_load)) << what_happened();
      return;
    }
    ASSERT_EQ(outcome, Outcome::PanelAgain);
    std::optional<std::size_t> load;
    ASSERT_TRUE(eventually(
        [&] {
          load = network_.request_after(before, is_panel_load);
          return load.has_value();
        },
        10s))
        << "the key did not reload the panel\n"
        << what_happened();
    // The page commits only when its late answer comes; its sign-in wall
    // then asks the service, which the offline page never does.
    EXPECT_TRUE(eventually([&] { return network_.request_after(*load, is_question).has_value(); }, 20s))
        << "the late reload was given up\n"
        << what_happened();
    EXPECT_FALSE(wall_on_screen(*window)) << what_happened();
  }
};

TEST_P(OfflineWall, EndsOnTheWallAndComesBack) {
  const Row& row = GetParam();
  const auto network = network_.start(row.start.way);
  ASSERT_TRUE(network.ok()) << network.error();
  ASSERT_NO_FATAL_FAILURE(network_.serve(row.start));
  ASSERT_NO_FATAL_FAILURE(start_shell(row.shared_signin));
  ASSERT_NO_FATAL_FAILURE(expect_first(row.first));
  for (const Step& step : row.steps) {
    ASSERT_NO_FATAL_FAILURE(network_.serve(step.serve));
    ASSERT_NO_FATAL_FAILURE(act_and_expect(step));
  }
  // Whatever happened, the shell is still running.
  EXPECT_FALSE(shell_->wait_for_exit(0ms)) << what_happened();
}

INSTANTIATE_TEST_SUITE_P(Rows, OfflineWall, ::testing::ValuesIn(rows()), yarvo::testing::CaseName());

// What pages of the panel do on their own in the main window, once the
// panel came up signed in.
class PanelPages : public ShellOnItsOwnDisplay {
 protected:
  void start_on_the_panel() {
    const auto network = network_.start(Way::Service);
    ASSERT_TRUE(network.ok()) << network.error();
    ASSERT_NO_FATAL_FAILURE(network_.serve({Way::Service}));
    ASSERT_NO_FATAL_FAILURE(start_shell());
    ASSERT_TRUE(eventually([&] { return network_.request_after(0, is_question).has_value(); }, 20s))
        << what_happened();
    window_ = main_window(20s);
    ASSERT_TRUE(window_) << what_happened();
    ASSERT_TRUE(eventually([&] { return !wall_on_screen(*window_); }, 10s)) << what_happened();
  }

  void press_on_the_panel(const std::string& key) {
    desktop::focus(*window_);
    desktop::click(*window_, 10, 10);
    desktop::press_key(key);
  }

  std::optional<desktop::Window> window_;
};

// A page of the panel that reloads itself at once, while the sign-in
// question of its load is on its way (the stand-in holds that one 2 s), as
// a script's redirect or a quick click would. The load it starts (told by
// the cookie it sets) gives the panel again, or hangs.
Json bouncing_routes(bool second_load_hangs) {
  const auto if_cookie = [](Json route, const char* cookie) {
    route["if_header"] = {{"cookie", cookie}};
    return route;
  };
  Json second_load = if_cookie(html_route("/app/simulation*", kPanelPage), "yv-bounce=2");
  if (second_load_hangs) second_load["delay_ms"] = 120000;
  return Json::array({
      second_load,
      if_cookie(html_route("/app/simulation*",
                           "<!doctype html><html><head><meta charset=\"utf-8\"></head>"
                           "<body style=\"background:#fff\"><p>on the way</p><script>"
                           "document.cookie = 'yv-bounce=2; path=/'; location.reload();"
                           "</script></body></html>"),
                "yv-bounce=1"),
      html_route("/app/simulation*", kPanelPage),
      if_cookie(with(signed_in_route(), "delay_ms", 2000), "yv-bounce=1"),
      signed_in_route(),
  });
}

bool is_second_load(const fakes::LoggedRequest& request) {
  return is_panel_load(request) && request.header("cookie").find("yv-bounce=2") != std::string::npos;
}
bool is_question_of_the_second_load(const fakes::LoggedRequest& request) {
  return is_question(request) && request.header("cookie").find("yv-bounce=2") != std::string::npos;
}

TEST_F(PanelPages, APageThatReloadsDuringTheQuestionEndsOnTheReloadedPanel) {
  ASSERT_NO_FATAL_FAILURE(start_on_the_panel());
  network_.set_routes(bouncing_routes(/*second_load_hangs=*/false));
  const std::size_t before = network_.requests().size();
  ASSERT_NO_FATAL_FAILURE(press_on_the_panel("b"));
  ASSERT_TRUE(eventually([&] { return network_.request_after(before, is_second_load).has_value(); }, 10s))
      << "the page's own reload did not go out\n"
      << what_happened();
  // The reloaded page committed, and its own sign-in wall asked.
  EXPECT_TRUE(eventually(
      [&] { return network_.request_after(before, is_question_of_the_second_load).has_value(); }, 15s))
      << what_happened();
  const auto panel_on_screen = [&] {
    const auto white = screen::pixels_of(window_->id, {0xff, 0xff, 0xff});
    return !wall_on_screen(*window_) && white &&
           *white > static_cast<std::size_t>(window_->width * window_->height / 2);
  };
  EXPECT_TRUE(eventually(panel_on_screen, 10s)) << what_happened();
}

TEST_F(PanelPages, APageThatReloadsDuringTheQuestionIntoAHangEndsOnTheWallAtTheCommitLimit) {
  ASSERT_NO_FATAL_FAILURE(start_on_the_panel());
  network_.set_routes(bouncing_routes(/*second_load_hangs=*/true));
  const std::size_t before = network_.requests().size();
  ASSERT_NO_FATAL_FAILURE(press_on_the_panel("b"));
  const auto pressed = Clock::now();
  std::optional<Clock::time_point> second_load;
  const bool walled = eventually(
      [&] {
        if (!second_load && network_.request_after(before, is_second_load)) second_load = Clock::now();
        return wall_on_screen(*window_);
      },
      15s);
  const auto walled_at = Clock::now();
  ASSERT_TRUE(walled) << what_happened();
  ASSERT_TRUE(second_load) << what_happened();
  const auto since_press = std::chrono::duration_cast<std::chrono::milliseconds>(walled_at - pressed);
  const auto since_load = std::chrono::duration_cast<std::chrono::milliseconds>(walled_at - *second_load);
  // The hung load is given up at its commit limit, which runs from its own
  // start, after the key; not earlier, as the wall of a question read as
  // "unreachable" would be.
  EXPECT_GE(since_press, 7950ms) << what_happened();
  EXPECT_LE(since_load, 8800ms) << what_happened();
}

// A later page of the panel that commits, shows 400 characters of text and
// then waits for good on a script whose server never answers, while the
// stand-in holds its sign-in question 1.5 s. Its own script has scrolled it
// to the text under the curtain, as a link to a part of a page does.
TEST_F(PanelPages, TextAboveAScriptThatNeverComesIsOnScreenOnceSignedIn) {
  ASSERT_NO_FATAL_FAILURE(start_on_the_panel());
  std::string text;
  while (text.size() < 400) text += "yarvo ";
  network_.set_routes(Json::array({
      html_route("/app/simulation*",
                 "<!doctype html><html><head><meta charset=\"utf-8\"></head>"
                 "<body style=\"background:#fff;margin:0\"><div style=\"height:1500px\"></div>"
                 "<p style=\"color:#c81e28;font:bold 40px/1.25 sans-serif;margin:0\">" +
                     text +
                     "</p><div style=\"height:2000px\"></div><script>scrollTo(0, 1500);</script>"
                     "<script src=\"/never.js\"></script><p>never parsed</p></body></html>"),
      with(html_route("/never.js", ""), "delay_ms", 120000),
      with(signed_in_route(), "delay_ms", 1500),
  }));
  const std::size_t before = network_.requests().size();
  const std::size_t replies_before = network_.replies().size();
  ASSERT_NO_FATAL_FAILURE(press_on_the_panel("r"));
  ASSERT_TRUE(eventually([&] { return network_.request_after(before, is_question).has_value(); }, 10s))
      << what_happened();

  const auto text_pixels = [&] { return screen::pixels_of(window_->id, {0xc8, 0x1e, 0x28}).value_or(0); };
  const auto answered = [&] {
    const auto replies = network_.replies();
    return std::any_of(
        replies.begin() + static_cast<std::ptrdiff_t>(std::min(replies_before, replies.size())),
        replies.end(), [](const auto& reply) { return reply.path == "/api/entitlements/me"; });
  };
  const auto asked = Clock::now();
  // Looked at while the question is surely unanswered: the stand-in holds the
  // answer 1.5 s from when the question came, and the test saw it come at
  // most a poll later. (Its log of the answer can come after the shell has
  // the answer, so the log does not bound this.) The curtain hides the page.
  std::size_t seen_before_verdict = 0;
  while (Clock::now() < asked + 1s) seen_before_verdict = std::max(seen_before_verdict, text_pixels());
  EXPECT_EQ(seen_before_verdict, 0u);
  ASSERT_TRUE(eventually(answered, 10s)) << what_happened();
  const auto verdict = Clock::now();

  // Well over what a line of the text has: the page is painted, where it was scrolled to.
  std::size_t seen = 0;
  const bool shown = eventually(
      [&] {
        seen = text_pixels();
        return seen > 5000;
      },
      20s);
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - verdict);
  ASSERT_TRUE(shown) << seen << " pixels of the text\n" << what_happened();
  EXPECT_LE(after, 1s) << what_happened();
}

// A further window that the panel opens (key o) on a page of its host,
// whose load fails (the server drops the connection) or hangs.
enum class WindowLoad { Dropped, Hung };

struct OpenedWindowRow {
  std::string name;
  WindowLoad load;
};

void PrintTo(const OpenedWindowRow& row, std::ostream* out) { *out << row.name; }

// 640 x 480, as the panel asks; the splash is 640 x 400.
bool is_opened(const desktop::Window& w) { return w.width == 640 && w.height == 480; }

class OpenedWindow : public PanelPages, public ::testing::WithParamInterface<OpenedWindowRow> {};

TEST_P(OpenedWindow, ShowsTheOfflinePageAndCheckAgainLoadsItsOwnAddress) {
  const OpenedWindowRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_on_the_panel());
  const Json window_page = html_route(
      "/app/battle*", "<!doctype html><html><body style=\"background:#3a9d5c\">battle</body></html>");
  network_.set_routes(Json::array({
      row.load == WindowLoad::Dropped ? with(window_page, "drop", true)
                                      : with(window_page, "delay_ms", 120000),
      html_route("/app/simulation*", kPanelPage),
      signed_in_route(),
  }));
  const auto is_window_load = [](const fakes::LoggedRequest& r) {
    return r.method == "GET" && r.path.rfind("/app/battle", 0) == 0;
  };
  const std::size_t before = network_.requests().size();
  ASSERT_NO_FATAL_FAILURE(press_on_the_panel("o"));
  const auto pressed = Clock::now();
  const auto opened = desktop::wait_for_window(shell_->pid(), is_opened, 10s);
  ASSERT_TRUE(opened) << what_happened();
  std::optional<Clock::time_point> asked;
  ASSERT_TRUE(eventually(
      [&] {
        if (!asked && network_.request_after(before, is_window_load)) asked = Clock::now();
        return wall_on_screen(*opened);
      },
      12s))
      << "no offline page in the opened window\n"
      << what_happened();
  const auto walled_at = Clock::now();
  if (row.load == WindowLoad::Hung) {
    ASSERT_TRUE(asked) << what_happened();
    // Given up at the commit limit, which runs from the window's own load.
    EXPECT_GE(walled_at - pressed, 7950ms) << what_happened();
    EXPECT_LE(walled_at - *asked, 8800ms) << what_happened();
  } else {
    EXPECT_LT(walled_at - pressed, 7s) << "the failed load was not answered at once\n" << what_happened();
  }

  network_.set_routes(
      Json::array({window_page, html_route("/app/simulation*", kPanelPage), signed_in_route()}));
  const std::size_t back = network_.requests().size();
  std::optional<std::size_t> load;
  ASSERT_TRUE(check_again_until(
      [&] {
        load = network_.request_after(back, is_window_load);
        return load.has_value();
      },
      3, is_opened))
      << what_happened();
  EXPECT_EQ(network_.requests()[*load].path, "/app/battle?room=1");
  const auto window_page_on_screen = [&] {
    const auto green = screen::pixels_of(opened->id, {0x3a, 0x9d, 0x5c});
    return green && *green > static_cast<std::size_t>(opened->width * opened->height / 2);
  };
  EXPECT_TRUE(eventually(window_page_on_screen, 10s)) << what_happened();

  // The main window kept its page all along.
  EXPECT_FALSE(network_.request_after(before, is_panel_load)) << what_happened();
  const auto white = screen::pixels_of(window_->id, {0xff, 0xff, 0xff});
  EXPECT_TRUE(white && *white > static_cast<std::size_t>(window_->width * window_->height / 2) &&
              !wall_on_screen(*window_))
      << what_happened();
}

INSTANTIATE_TEST_SUITE_P(Loads, OpenedWindow,
                         ::testing::Values(OpenedWindowRow{"dropped", WindowLoad::Dropped},
                                           OpenedWindowRow{"hung", WindowLoad::Hung}),
                         yarvo::testing::CaseName());

}  // namespace
}  // namespace yarvo
