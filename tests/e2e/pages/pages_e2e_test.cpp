// The sign-in wall as the real shell runs it: the production binary under the
// X server, the panel page served by the service stand-in at the Panel
// address. The panel page watches its own document and reports every change
// of what it shows to a second stand-in (on another host of the service
// domain, so that it still hears the page when the service itself goes
// away); the page also plays the user where a case needs one. (The desktop
// bridge's ready signal and the splash are the shell suite's.)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/config/build_settings.h"
#include "src/config/titles.h"
#include "support/json.h"
#include "tests/fakes/fake_service.h"
#include "tests/fakes/netns.h"
#include "tests/fakes/page_reports.h"
#include "tests/fakes/profile.h"
#include "tests/fakes/running_program.h"
#include "tests/support/environment.h"
#include "tests/support/waiting.h"

namespace yarvo {
namespace {

using yarvo::testing::eventually;

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Where the page's reports go; the proxy sends this host to its own stand-in.
constexpr const char* kReportHost = "cdn.yarvo.example";

// The panel page. The script `act` runs on every change of the facts, with
// them as `now`, `report(name, value)`, and `once(key)`, which is true the
// first time for a key in this tab.
std::string panel_page(const std::string& act = "") {
  return std::string(R"(<!doctype html><html><head><meta charset="utf-8"><title>panel</title></head>
<body><p id="panel">panel</p><script>
const report = (name, value) => fetch('https://)") +
         kReportHost + R"(/report/' + name,
    {method: 'POST', mode: 'no-cors', body: JSON.stringify(value)}).catch(() => {});
const once = (key) => {
  if (sessionStorage.getItem('test.' + key)) return false;
  sessionStorage.setItem('test.' + key, '1');
  return true;
};
const facts = () => {
  const q = (selector) => document.querySelector(selector);
  const message = q('#m');
  return {
    host: location.host,
    wall: document.documentElement.getAttribute('data-yv-wall'),
    shown: document.visibilityState,
    body: document.body ? getComputedStyle(document.body).visibility : null,
    panel: !!q('#panel'),
    form: !!q('form#f'),
    user: !!q('form#f input#u[name=u][autocomplete=username][inputmode=email][required]'),
    password: !!q('form#f input#p[name=p][type=password][autocomplete=current-password][required]'),
    go: q('button#go') ? (q('button#go').disabled ? 'disabled' : 'enabled') : null,
    again: !!q('button#again[type=button]'),
    message: message ? message.textContent : null,
    markup: message ? message.children.length : 0,
    title: document.title,
    heading: q('main.c[data-yvw] > h1') ? q('main.c > h1').textContent : null,
    lang: document.documentElement.lang,
    dir: document.documentElement.dir,
  };
};
let last = '';
const look = () => {
  const now = facts();
  const text = JSON.stringify(now);
  if (text === last) return;
  last = text;
  // Reports travel side by side and may arrive out of order: each carries
  // its time, and the test sorts by it.
  report('state', Object.assign({at: performance.timeOrigin + performance.now()}, now));
  try {
)" + act +
         R"(
  } catch (error) {
    report('act', String(error));
  }
};
look();
setInterval(look, 50);
</script></body></html>)";
}

Json page_route(const std::string& html) {
  return {{"method", "GET"},
          {"path", "/app/simulation*"},
          {"headers", {{"Content-Type", "text/html; charset=utf-8"}}},
          {"body", html}};
}

Json json_route(const std::string& method, const std::string& path, int status, const std::string& body,
                int delay_ms = 0) {
  return {{"method", method}, {"path", path},
          {"status", status}, {"headers", {{"Content-Type", "application/json"}}},
          {"body", body},     {"delay_ms", delay_ms}};
}

Json signed_in(int delay_ms = 0) {
  return json_route("GET", "/api/entitlements/me", 200, R"({"user":{"id":"u-1"}})", delay_ms);
}
Json signed_out(int delay_ms = 0) {
  return json_route("GET", "/api/entitlements/me", 401, R"({"user":null})", delay_ms);
}

// Every report of that name, oldest first.
std::vector<Json> reports(const fakes::ServiceStandIn& standin, const std::string& name) {
  std::vector<Json> out;
  for (const auto& request : standin.requests()) {
    if (request.path == "/report/" + name) out.push_back(Json::parse(request.body, nullptr, false));
  }
  return out;
}

// How long a page under a loaded machine may take to do what a test waits for.
constexpr auto kPageWait = 25s;

// Whether a state report holds every member of `want`.
bool has(const Json& state, const Json& want) {
  if (!state.is_object()) return false;
  for (const auto& [key, value] : want.items()) {
    if (!state.contains(key) || state[key] != value) return false;
  }
  return true;
}

class PagesE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    YARVO_REQUIRE_NETNS();
    YARVO_REQUIRE_DISPLAY();
  }

  // The service with these routes, and the report stand-in beside it.
  void start(Json routes, Json sink_routes = Json::array(),
             std::vector<std::pair<std::string, std::string>> set = {}) {
    shell_.reset();
    auto service = fakes::FakeService::start(routes);
    ASSERT_TRUE(service.ok()) << service.error();
    service_ = std::move(*service);
    sink_routes.push_back({{"method", "POST"}, {"path", "/report/*"}, {"body", "ok"}});
    auto sink = fakes::ServiceStandIn::start(sink_routes);
    ASSERT_TRUE(sink.ok()) << sink.error();
    sink_ = std::move(*sink);
    service_->proxy().route(kReportHost, sink_->port());
    // Shared sign-in off: no keyring; a web profile of this test's own.
    set.emplace_back("YARVO_SHARED_SIGNIN", "0");
    for (auto& variable : fakes::Profile::make("pages-profile").variables())
      set.push_back(std::move(variable));
    shell_ =
        std::make_unique<fakes::RunningProgram>(*service_, std::vector<std::string>{YARVO_SHELL_BINARY}, set);
    ASSERT_EQ(shell_->error(), "");
  }

  // The page's looks in the order it took them.
  std::vector<Json> states() const {
    auto all = reports(*sink_, "state");
    std::stable_sort(all.begin(), all.end(),
                     [](const Json& a, const Json& b) { return a.value("at", 0.0) < b.value("at", 0.0); });
    return all;
  }

  // Waits for a state report holding `want`; the index of the first such.
  int wait_for_state(const Json& want) {
    int found = -1;
    eventually(
        [&] {
          const auto all = states();
          for (std::size_t i = 0; i < all.size(); ++i) {
            if (has(all[i], want)) {
              found = static_cast<int>(i);
              return true;
            }
          }
          return false;
        },
        kPageWait);
    return found;
  }

  std::string what_happened() const {
    std::string text = "states:\n";
    for (const auto& state : states()) text += state.dump() + "\n";
    text += "service:\n";
    for (const auto& request : service_->standin().requests())
      text += request.method + " " + request.path + "\n";
    return text + "shell:\n" + shell_->stderr_text();
  }

  std::unique_ptr<fakes::FakeService> service_;
  std::unique_ptr<fakes::ServiceStandIn> sink_;
  std::unique_ptr<fakes::RunningProgram> shell_;
};

// The wall: the sign-in form or the offline notice, with the Shell title,
// nothing of the panel, and the window shown.
const Json kWallPage = {
    {"panel", false}, {"shown", "visible"}, {"body", "visible"}, {"lang", "fa"}, {"dir", "rtl"}};

TEST_F(PagesE2e, NothingShowsBeforeTheVerdictAndASignedInAnswerOpensTheGate) {
  // The answer comes late, so the page runs while the question is open.
  Json page = page_route(panel_page());
  page["set_cookie"] = "yarvo_csrf=a%2Bb; Path=/; Secure";
  ASSERT_NO_FATAL_FAILURE(
      start(Json::array({page, signed_in(/*delay_ms=*/1500),
                         json_route("POST", "/api/sso/ticket", 200, R"({"ticket":"t-1"})")})));
  const int open = wait_for_state({{"panel", true}, {"shown", "visible"}, {"body", "visible"}});
  ASSERT_GE(open, 1) << what_happened();
  // The window stayed hidden until the gate opened; while the question was
  // open the body was under the curtain too. (The curtain comes down with
  // the verdict, a moment before the shell shows the window.)
  const auto all = states();
  EXPECT_TRUE(has(all.front(), {{"body", "hidden"}})) << what_happened();
  bool curtain_down = false;
  for (int i = 0; i < open; ++i) {
    EXPECT_TRUE(has(all[i], {{"shown", "hidden"}, {"wall", nullptr}})) << what_happened();
    // Once down, it stays down.
    if (curtain_down) {
      EXPECT_TRUE(has(all[i], {{"body", "visible"}})) << what_happened();
    }
    curtain_down = all[i]["body"] == "visible";
  }
  EXPECT_TRUE(has(all[open], {{"wall", nullptr}, {"title", "panel"}})) << what_happened();

  // With no shared record yet, the open page asks for a ticket to share.
  ASSERT_TRUE(eventually([&] { return fakes::requested(service_->standin().requests(), "/api/sso/ticket"); },
                         kPageWait))
      << what_happened();
  for (const auto& request : service_->standin().requests()) {
    if (request.path == "/api/entitlements/me") {
      EXPECT_EQ(request.header("authorization"), "");  // no token stored yet
      EXPECT_EQ(request.header("accept"), "application/json");
    } else if (request.path == "/api/sso/ticket") {
      EXPECT_EQ(request.method, "POST");
      EXPECT_EQ(request.header("x-csrf-token"), "a+b");
      EXPECT_EQ(Json::parse(request.body, nullptr, false), Json({{"panel", "zelk-desktop"}}));
    }
  }
}

TEST_F(PagesE2e, ASignedOutAnswerGivesTheSignInFormWithTheShellTitleAndKeepsItAlone) {
  // A leftover page script adds to the wall's body; it must be gone at once.
  const std::string stray = R"(
if (now.wall === 'signin' && once('stray')) {
  const stray = document.createElement('div');
  document.body.appendChild(stray);
  setTimeout(() => report('stray', {connected: stray.isConnected}), 0);
}
)";
  // The Persian title holds a zero-width non-joiner, which the shell writes
  // escaped into the page's prefix.
  for (const std::string_view title : {config::kEnglishShellTitle, config::kPersianShellTitle}) {
    const std::string locale = title == config::kPersianShellTitle ? "fa_IR.UTF-8" : "en_US.UTF-8";
    SCOPED_TRACE(locale);
    // Late enough that the page's first look reaches the report stand-in
    // before the wall stops every load of the page.
    ASSERT_NO_FATAL_FAILURE(
        start(Json::array({page_route(panel_page(stray)), signed_out(/*delay_ms=*/1500)}), Json::array(),
              {{"LANGUAGE", locale}, {"LC_ALL", locale}, {"LC_MESSAGES", locale}, {"LANG", locale}}));
    // The wall is drawn first, and then the shell shows the window.
    const int wall = wait_for_state({{"wall", "signin"}, {"shown", "visible"}});
    ASSERT_GE(wall, 0) << what_happened();
    const Json state = states()[wall];
    EXPECT_TRUE(has(state, kWallPage)) << state.dump();
    EXPECT_TRUE(has(state, {{"form", true},
                            {"user", true},
                            {"password", true},
                            {"go", "enabled"},
                            {"again", false},
                            {"message", ""},
                            {"title", std::string(title)},
                            {"heading", std::string(title)}}))
        << state.dump();
    // The page was never shown: every look before the wall was under the curtain.
    const auto all = states();
    ASSERT_TRUE(has(all.front(), {{"panel", true}})) << what_happened();
    for (int i = 0; i < wall && !all[i]["wall"].is_string(); ++i) {
      EXPECT_TRUE(has(all[i], {{"shown", "hidden"}, {"body", "hidden"}})) << what_happened();
    }
    EXPECT_EQ(fakes::wait_for_report(*sink_, "stray", 10s), Json({{"connected", false}})) << what_happened();
  }
}

// The page types into the wall's form and sends it once per tab.
const char* const kLogIn = R"(
if (now.wall === 'signin' && now.go === 'enabled' && now.message === '' && once('login')) {
  document.getElementById('u').value = '  someone@mail.example ';
  document.getElementById('p').value = ' secret ';
  document.getElementById('f').requestSubmit();
}
)";

TEST_F(PagesE2e, ALoginPostsToTheServiceStoresTheTokenAndReloads) {
  const std::string token = "tok-0123456789abcdef";
  ASSERT_NO_FATAL_FAILURE(
      start(Json::array({page_route(panel_page(kLogIn)), signed_out(),
                         json_route("POST", "/api/auth/login", 200, R"({"token":")" + token + R"("})")})));
  // The reload asks again, now offering the token that came with the login.
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& request : service_->standin().requests()) {
          if (request.path == "/api/entitlements/me" &&
              request.header("authorization") == "Bearer " + token) {
            return true;
          }
        }
        return false;
      },
      kPageWait))
      << what_happened();

  const auto requests = service_->standin().requests();
  std::vector<std::string> order;
  for (const auto& request : requests) {
    if (request.path.rfind("/app/simulation", 0) == 0 || request.path == "/api/auth/login") {
      order.push_back(request.method + " " + request.path.substr(0, request.path.find('?')));
    }
    if (request.path == "/api/auth/login") {
      EXPECT_EQ(Json::parse(request.body, nullptr, false),
                Json({{"email", "someone@mail.example"}, {"password", " secret "}}));
      EXPECT_EQ(request.header("content-type"), "application/json");
      EXPECT_EQ(request.header("accept"), "application/json");
    }
  }
  ASSERT_GE(order.size(), 3u) << what_happened();
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
            (std::vector<std::string>{"GET /app/simulation", "POST /api/auth/login", "GET /app/simulation"}));
}

TEST_F(PagesE2e, ARefusedLoginShowsTheServiceTextAsTextAndKeepsTheFormUsable) {
  // A text with markup in it: it must show as typed, never become elements.
  const std::string refusal = R"(<img src="https://cdn.yarvo.example/report/injected">wrong password)";
  ASSERT_NO_FATAL_FAILURE(
      start(Json::array({page_route(panel_page(kLogIn)), signed_out(),
                         json_route("POST", "/api/auth/login", 401, Json({{"error", refusal}}).dump())})));
  const int refused = wait_for_state({{"wall", "signin"}, {"message", refusal}, {"go", "enabled"}});
  ASSERT_GE(refused, 0) << what_happened();
  EXPECT_TRUE(has(states()[refused], {{"markup", 0}, {"form", true}})) << states()[refused].dump();
  EXPECT_FALSE(fakes::requested(sink_->requests(), "/report/injected"));
  EXPECT_TRUE(fakes::requested(service_->standin().requests(), "/api/auth/login"));
}

TEST_F(PagesE2e, TheSignOutOfThePageSignsThisAppOutAndClearsItsCookies) {
  // The question sets a session cookie; the page signs out once it is shown.
  Json question = signed_in();
  question["set_cookie"] = "sid=s-1; Path=/; Secure";
  ASSERT_NO_FATAL_FAILURE(start(Json::array({page_route(panel_page(R"(
if (now.panel && now.shown === 'visible' && once('logout')) {
  fetch('/api/auth/logout', {method: 'POST'});
}
)")),
                                             question, json_route("POST", "/api/auth/logout", 200, "{}")})));
  ASSERT_TRUE(eventually(
      [&] {
        return shell_->stderr_text().find("[yarvo-signin] forget: this app clears its cookies now\n") !=
               std::string::npos;
      },
      kPageWait))
      << what_happened();
  // The shell then loads the Panel address again, without the old cookie.
  std::vector<fakes::LoggedRequest> after;
  ASSERT_TRUE(eventually(
      [&] {
        after.clear();
        bool logged_out = false;
        for (const auto& request : service_->standin().requests()) {
          if (request.path == "/api/auth/logout") {
            EXPECT_THAT(request.header("cookie"), HasSubstr("sid=s-1"));
            logged_out = true;
          } else if (logged_out && request.path.rfind("/app/simulation", 0) == 0) {
            after.push_back(request);
          }
        }
        return !after.empty();
      },
      kPageWait))
      << what_happened();
  EXPECT_THAT(after.front().header("cookie"), ::testing::Not(HasSubstr("sid=")));
}

TEST_F(PagesE2e, APageOfAnotherHostGetsTheOfflineNoticeAndNeitherQuestionNorForm) {
  // The open panel moves its window to another host of the service domain,
  // which serves a page of its own: no password may be typed there.
  const std::string away = std::string("https://") + kReportHost + "/elsewhere";
  ASSERT_NO_FATAL_FAILURE(start(
      Json::array({page_route(panel_page("if (now.panel && now.shown === 'visible' && location.host !== '" +
                                         std::string(kReportHost) + "') location.href = '" + away + "';")),
                   signed_in()}),
      Json::array({{{"method", "GET"},
                    {"path", "/elsewhere"},
                    {"headers", {{"Content-Type", "text/html; charset=utf-8"}}},
                    {"body", panel_page()}},
                   json_route("*", "/api/*", 200, R"({"user":{"id":"u-1"},"ticket":"t-1"})")})));
  const int wall = wait_for_state({{"host", kReportHost}, {"wall", "offline"}});
  ASSERT_GE(wall, 0) << what_happened();
  EXPECT_TRUE(has(states()[wall], {{"again", true}, {"form", false}, {"panel", false}}))
      << states()[wall].dump();
  for (const auto& request : sink_->requests()) EXPECT_NE(request.path.rfind("/api/", 0), 0u) << request.path;
}

// Loads of the main window that end without a page of their own are no
// failures: a frame of the panel that cannot load, a navigation that another
// one replaced, and one that became a download all leave the panel where it
// is, with no wall. (Had one of them raised the wall, the page and its
// timers below would be gone.)
TEST_F(PagesE2e, AFailingFrameAReplacedNavigationAndADownloadLeaveThePanel) {
  const std::string act = R"(
const step = new URLSearchParams(location.search).get('step');
if (now.panel && now.shown === 'visible' && !step && once('replace')) {
  const frame = document.createElement('iframe');
  frame.src = 'https://unknown.invalid/';
  document.body.appendChild(frame);
  setTimeout(() => {
    location.href = '/app/simulation/slow';
    setTimeout(() => { location.href = '/app/simulation?standalone=1&step=2'; }, 300);
  }, 1500);
}
if (now.panel && now.shown === 'visible' && step === '2' && once('download')) {
  // After the question: a navigation stops the page's own requests.
  setTimeout(() => {
    location.href = '/file.bin';
    setTimeout(() => report('stayed', {step, panel: !!document.getElementById('panel')}), 2500);
  }, 1000);
}
)";
  const Json slow = {{"method", "GET"},
                     {"path", "/app/simulation/slow"},
                     {"headers", {{"Content-Type", "text/html; charset=utf-8"}}},
                     {"body", "<p>slow</p>"},
                     {"delay_ms", 5000}};
  const Json file = {{"method", "GET"},
                     {"path", "/file.bin"},
                     {"headers", {{"Content-Type", "application/octet-stream"}}},
                     {"body", "bytes"}};
  ASSERT_NO_FATAL_FAILURE(start(Json::array({slow, file, page_route(panel_page(act)), signed_in()})));
  EXPECT_EQ(fakes::wait_for_report(*sink_, "stayed", 30s), Json({{"panel", true}, {"step", "2"}}))
      << what_happened();
  const auto requests = service_->standin().requests();
  EXPECT_TRUE(fakes::requested(requests, "/app/simulation/slow")) << what_happened();
  EXPECT_TRUE(fakes::requested(requests, "/file.bin")) << what_happened();
}

TEST_F(PagesE2e, TheServiceGoingAwayDuringTheQuestionGivesTheOfflineWallAndCheckAgainRecovers) {
  // The question hangs until the service is stopped under it. On the wall
  // the page presses "check again" once the report stand-in answers /back
  // (only after the service is back: the network would otherwise retry the
  // question itself on the new connection).
  const std::string press_again = std::string(R"(
if (now.wall === 'offline' && now.shown === 'visible' && once('again')) {
  const poll = async () => {
    const answer = await fetch('https://)") +
                                  kReportHost + R"(/back', {cache: 'no-store'}).catch(() => null);
    if (answer && answer.ok) document.getElementById('again').click();
    else setTimeout(poll, 50);
  };
  poll();
}
)";
  const Json back_route = {{"method", "GET"},
                           {"path", "/back"},
                           {"status", 200},
                           {"headers", {{"Access-Control-Allow-Origin", "*"}}},
                           {"body", "back"}};
  ASSERT_NO_FATAL_FAILURE(
      start(Json::array({page_route(panel_page(press_again)), signed_in(/*delay_ms=*/20000)})));
  ASSERT_TRUE(eventually([&] { return !states().empty(); }, kPageWait)) << what_happened();
  service_->standin().stop();

  const int wall = wait_for_state({{"wall", "offline"}, {"shown", "visible"}});
  ASSERT_GE(wall, 0) << what_happened();
  const Json state = states()[wall];
  EXPECT_TRUE(has(state, kWallPage)) << state.dump();
  EXPECT_TRUE(has(state, {{"again", true}, {"form", false}, {"go", nullptr}, {"message", ""}}))
      << state.dump();
  EXPECT_EQ(state["heading"], state["title"]);

  // The service comes back on another port; the reload asks it, and the panel opens.
  auto back = fakes::ServiceStandIn::start(Json::array({page_route(panel_page()), signed_in()}));
  ASSERT_TRUE(back.ok()) << back.error();
  service_->proxy().route(std::string(config::kServiceHost), (*back)->port());
  sink_->set_routes(Json::array({back_route, {{"method", "POST"}, {"path", "/report/*"}, {"body", "ok"}}}));
  EXPECT_GT(wait_for_state({{"panel", true}, {"shown", "visible"}, {"body", "visible"}, {"wall", nullptr}}),
            wall)
      << what_happened();
  EXPECT_TRUE(fakes::requested((*back)->requests(), "/api/entitlements/me"));
}

}  // namespace
}  // namespace yarvo
