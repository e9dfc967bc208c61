// The production binary and the shared sign-in, each test with a keyring
// of its own (the binary uses its compiled-in keyring names): the two
// maintenance switches as a process, and the shell under the X server
// taking a stored record through the ticket hand-off, then dropping its web
// session when another program signs out everywhere.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared-signin/src/marker.h"
#include "shared-signin/src/record.h"
#include "shared-signin/src/vault.h"
#include "src/config/build_settings.h"
#include "support/json.h"
#include "support/spawn.h"
#include "tests/fakes/fake_service.h"
#include "tests/fakes/netns.h"
#include "tests/fakes/page_reports.h"
#include "tests/fakes/private_keyring.h"
#include "tests/fakes/profile.h"
#include "tests/fakes/running_program.h"
#include "tests/support/environment.h"
#include "tests/support/waiting.h"

namespace yarvo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
using fakes::PrivateKeyring;
using yarvo::testing::exit_code;

std::map<std::string, std::string> record_attributes() {
  const auto names = signin::keyring_entry_names();
  return {{"service", names.service}, {"username", names.user}, {"target", "default"}};
}

std::string record_text(const std::string& user, const std::string& refresh_token) {
  return signin::shared_record_to_json(*signin::new_shared_record(user, refresh_token));
}

std::unique_ptr<fakes::FakeService> start_service(const Json& routes) {
  auto service = fakes::FakeService::start(routes);
  EXPECT_TRUE(service.ok()) << (service.ok() ? "" : service.error());
  return service.ok() ? std::move(service).value() : nullptr;
}

std::unique_ptr<PrivateKeyring> start_keyring() {
  auto keyring = PrivateKeyring::start();
  EXPECT_TRUE(keyring.ok()) << (keyring.ok() ? "" : keyring.error());
  return keyring.ok() ? std::move(keyring).value() : nullptr;
}

// ---- The maintenance switches.

class SigninSwitchesE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    YARVO_REQUIRE_NETNS();
    // Any request to the service would land in its log.
    service = start_service(Json::array({{{"path", "*"}, {"status", 500}, {"body", "unexpected"}}}));
    ASSERT_TRUE(service);
  }

  Result<Captured> run(const std::string& switch_word, std::vector<std::pair<std::string, std::string>> set) {
    set.emplace_back("YARVO_SIGNIN_DIR", store.string());
    return service->run({YARVO_SHELL_BINARY, switch_word}, 30s, set);
  }

  fs::path store = yarvo::testing::make_temp_dir("store");
  std::unique_ptr<fakes::FakeService> service;
};

TEST_F(SigninSwitchesE2e, WithoutASessionBusTheStateIsSignedOutAndTheSignOutFails) {
  const std::pair<std::string, std::string> no_bus{"DBUS_SESSION_BUS_ADDRESS",
                                                   "unix:path=" + (store / "no-bus").string()};
  struct Case {
    std::string switch_word;
    int status;
    std::string out;
    std::string err;
  };
  for (const Case& c : {
           Case{"--yarvo-signin-state", 0, "shared sign-in: signed out\n", ""},
           Case{"--yarvo-signout", 2, "", "shared sign-in: sign-out failed (no-vault)\n"},
       }) {
    SCOPED_TRACE(c.switch_word);
    auto got = run(c.switch_word, {no_bus});
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_FALSE(got->timed_out);
    EXPECT_EQ(exit_code(got->wait_status), c.status);
    EXPECT_EQ(got->stdout_bytes, c.out);
    EXPECT_EQ(got->stderr_bytes, c.err);
  }
  // A sign-out that could not look at the keyring tells nobody else.
  EXPECT_EQ(signin::signed_out_marker(store), 0);
}

TEST_F(SigninSwitchesE2e, AnEmptyKeyringSignsOutWithNoRecord) {
  auto keyring = start_keyring();
  ASSERT_TRUE(keyring);
  auto got = run("--yarvo-signout", {keyring->variable()});
  ASSERT_TRUE(got.ok()) << got.error();
  ASSERT_FALSE(got->timed_out);
  EXPECT_EQ(exit_code(got->wait_status), 0);
  EXPECT_EQ(got->stdout_bytes, "shared sign-in: signed out (no record)\n");
  EXPECT_EQ(got->stderr_bytes, "");
  // The other applications are still told; with nothing to end, the service
  // is not asked.
  EXPECT_GT(signin::signed_out_marker(store), 0);
  EXPECT_TRUE(service->standin().requests().empty());
  EXPECT_FALSE(fs::exists(store / "device.lock"));
}

TEST_F(SigninSwitchesE2e, AHeldDeviceLockMakesTheSignOutFailAsBusy) {
  auto keyring = start_keyring();
  ASSERT_TRUE(keyring);
  ASSERT_TRUE(keyring->store(record_attributes(), record_text("u-1", "refresh-token-0000001")));
  // Another application's lock, taken just now.
  std::ofstream(store / "device.lock") << "12345\n";

  const auto started = std::chrono::steady_clock::now();
  auto got = run("--yarvo-signout", {keyring->variable()});
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(got.ok()) << got.error();
  ASSERT_FALSE(got->timed_out);
  EXPECT_EQ(exit_code(got->wait_status), 2);
  EXPECT_EQ(got->stdout_bytes, "");
  EXPECT_EQ(got->stderr_bytes, "shared sign-in: sign-out failed (busy)\n");
  // It waited for the holder before giving up, and left everything as it was.
  EXPECT_GE(waited, 3s);
  EXPECT_TRUE(fs::exists(store / "device.lock"));
  EXPECT_EQ(signin::signed_out_marker(store), 0);
  EXPECT_TRUE(service->standin().requests().empty());
  EXPECT_TRUE(keyring->lookup(record_attributes()).ok());
}

// A collection that stays locked is a keyring failure: reporting it as "no
// record" would tell the user they were signed out while the other
// applications keep the shared session.
TEST_F(SigninSwitchesE2e, ALockedCollectionThatCannotBeUnlockedIsAFailureNotNoRecord) {
  auto keyring = start_keyring();
  ASSERT_TRUE(keyring);
  ASSERT_TRUE(keyring->store(record_attributes(), record_text("u-1", "refresh-token-0000001")));
  ASSERT_TRUE(keyring->lock_default_collection());
  // The unlock prompt cannot be shown on this bus; the lookup fails.
  ASSERT_FALSE(keyring->lookup(record_attributes()).ok());

  auto sign_out = run("--yarvo-signout", {keyring->variable()});
  ASSERT_TRUE(sign_out.ok()) << sign_out.error();
  ASSERT_FALSE(sign_out->timed_out) << "waited on an unlock prompt";
  EXPECT_EQ(exit_code(sign_out->wait_status), 2);
  EXPECT_EQ(sign_out->stdout_bytes, "");
  EXPECT_EQ(sign_out->stderr_bytes, "shared sign-in: sign-out failed (no-vault)\n");
  EXPECT_EQ(signin::signed_out_marker(store), 0);
  EXPECT_TRUE(service->standin().requests().empty());

  // The state switch counts an unreadable keyring as signed out.
  auto state = run("--yarvo-signin-state", {keyring->variable()});
  ASSERT_TRUE(state.ok()) << state.error();
  ASSERT_FALSE(state->timed_out);
  EXPECT_EQ(exit_code(state->wait_status), 0);
  EXPECT_EQ(state->stdout_bytes, "shared sign-in: signed out\n");

  // The record is still there, locked.
  auto items = keyring->count(record_attributes());
  ASSERT_TRUE(items.ok()) << items.error();
  EXPECT_EQ(*items, 1);
}

// ---- The shell.

// The hand-off's "next": the Panel address's path and query, encoded.
std::string encoded_panel_path() {
  std::string_view panel = config::kPanelAddress;
  panel.remove_prefix(panel.find('/', std::string_view("https://").size()));
  std::string encoded;
  for (char c : panel) {
    if (c == '/' || c == '?' || c == '=' || c == '&') {
      static const char hex[] = "0123456789ABCDEF";
      encoded += '%';
      encoded += hex[static_cast<unsigned char>(c) >> 4];
      encoded += hex[static_cast<unsigned char>(c) & 0xF];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

std::string panel_path() {
  std::string_view panel = config::kPanelAddress;
  return std::string(panel.substr(panel.find('/', std::string_view("https://").size())));
}

// Reports what the game commands' gate says on every load, and again when
// the shell shows the window (the wall opened the gate). A wall drawn over
// the page stops its loads, the report among them, so a report that did not
// arrive is sent again.
const char* const kPanelPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>panel</title></head>
<body><p>panel</p><script>
const report = (name, value, tries = 5) =>
  fetch('/report/' + name, {method: 'POST', body: JSON.stringify(value)}).catch(() => {
    if (tries > 1) setTimeout(() => report(name, value, tries - 1), 100);
  });
const gate = (when) => window.__YV_IPC.invoke('yarvo_game_status', {}).then(
  () => ({open: true}),
  (error) => ({open: !String(error).includes('sign in first'), error: String(error)})).then(
  (answer) => report('gate', Object.assign({when, visibility: document.visibilityState}, answer)));
gate('load');
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible') gate('shown');
});
</script></body></html>)";

Json shell_routes(bool session_known) {
  return Json::array({
      {{"method", "POST"},
       {"path", "/api/auth/refresh"},
       {"headers", {{"Content-Type", "application/json"}}},
       {"body", R"({"token":"access-token-1","refreshToken":"refresh-token-rotated-2"})"}},
      {{"method", "POST"},
       {"path", "/api/sso/ticket"},
       {"headers", {{"Content-Type", "application/json"}}},
       {"body", R"({"ticket":"ticket-0123456789abcdef"})"}},
      // The hand-off gives the page its session and leads on to "next".
      {{"method", "GET"},
       {"path", "/api/sso/session*"},
       {"status", 302},
       {"headers", {{"Location", panel_path()}}},
       {"set_cookie", "yarvo_session=handed-off; Path=/; Secure; HttpOnly"},
       {"body", ""}},
      {{"method", "GET"},
       {"path", "/app/simulation*"},
       {"headers", {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}}},
       {"body", kPanelPage}},
      {{"method", "GET"},
       {"path", "/api/entitlements/me"},
       {"status", session_known ? 200 : 401},
       {"headers", {{"Content-Type", "application/json"}}},
       {"body", session_known ? R"({"user":{"id":"u-1"}})" : R"({"error":"no session"})"}},
      {{"method", "POST"}, {"path", "/report/*"}, {"body", "ok"}},
  });
}

// The first request after `from` that satisfies the test, waiting for it.
template <typename Test, typename Tick>
std::optional<fakes::LoggedRequest> wait_for_request(const fakes::ServiceStandIn& standin, size_t from,
                                                     std::chrono::milliseconds limit, Test test, Tick tick) {
  std::optional<fakes::LoggedRequest> found;
  yarvo::testing::eventually(
      [&] {
        tick();
        const auto requests = standin.requests();
        for (size_t i = from; i < requests.size(); ++i) {
          if (test(requests[i])) {
            found = requests[i];
            return true;
          }
        }
        return false;
      },
      limit, 10ms);
  return found;
}

std::vector<Json> reports_named(const std::vector<fakes::LoggedRequest>& requests, const std::string& name,
                                size_t from = 0) {
  std::vector<Json> found;
  for (size_t i = from; i < requests.size(); ++i) {
    if (requests[i].method == "POST" && requests[i].path == "/report/" + name) {
      found.push_back(Json::parse(requests[i].body));
    }
  }
  return found;
}

bool is_panel_load(const fakes::LoggedRequest& request) {
  return request.method == "GET" && request.path.rfind("/app/simulation", 0) == 0;
}

class SigninShellE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    YARVO_REQUIRE_NETNS();
    YARVO_REQUIRE_DISPLAY();
  }

  // The shell on a fresh test profile, with the keyring's bus and a sign-in
  // store of its own.
  std::unique_ptr<fakes::RunningProgram> start_shell(const fakes::FakeService& service,
                                                     const PrivateKeyring& keyring) {
    auto set = fakes::Profile::make("signin-profile").variables();
    set.push_back(keyring.variable());
    set.emplace_back("YARVO_SIGNIN_DIR", store.string());
    return std::make_unique<fakes::RunningProgram>(service, std::vector<std::string>{YARVO_SHELL_BINARY},
                                                   set);
  }

  const fs::path store = yarvo::testing::make_temp_dir("store");
};

TEST_F(SigninShellE2e, AStoredRecordHandsOffAndASignOutElsewhereResetsTheWindow) {
  auto keyring = start_keyring();
  ASSERT_TRUE(keyring);
  ASSERT_TRUE(keyring->store(record_attributes(), record_text("u-1", "refresh-token-stored-1")));
  auto service = start_service(shell_routes(/*session_known=*/true));
  ASSERT_TRUE(service);
  auto& standin = service->standin();

  auto shell = start_shell(*service, *keyring);
  ASSERT_TRUE(shell->started()) << shell->error();

  // The wall found the handed-off session and opened the gate.
  const auto gate_report = [&](const std::string& when, size_t from, std::chrono::seconds limit) {
    std::optional<Json> found;
    yarvo::testing::eventually(
        [&] {
          for (const Json& report : reports_named(standin.requests(), "gate", from)) {
            if (report["when"] == when) {
              found = report;
              return true;
            }
          }
          return false;
        },
        limit, 20ms);
    return found;
  };
  auto shown = gate_report("shown", 0, 40s);
  ASSERT_TRUE(shown) << shell->stderr_text() << standin.diagnostics();
  EXPECT_EQ((*shown)["open"], true) << shown->dump();

  const auto requests = standin.requests();
  ASSERT_GE(requests.size(), 4u);
  // The shell's own requests: renew the stored token, then buy a ticket
  // with the new access token.
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/auth/refresh");
  EXPECT_EQ(Json::parse(requests[0].body), Json({{"refreshToken", "refresh-token-stored-1"}}));
  EXPECT_EQ(requests[1].path, "/api/sso/ticket");
  EXPECT_EQ(requests[1].header("authorization"), "Bearer access-token-1");
  // The window's first navigation is the hand-off, and the page it leads
  // to carries the session it set.
  EXPECT_EQ(requests[2].method, "GET");
  EXPECT_EQ(requests[2].path, "/api/sso/session?ticket=ticket-0123456789abcdef&next=" + encoded_panel_path());
  EXPECT_TRUE(is_panel_load(requests[3])) << requests[3].path;
  EXPECT_EQ(requests[3].path, panel_path());
  EXPECT_THAT(requests[3].header("cookie"), HasSubstr("yarvo_session=handed-off"));
  // The record now holds the rotated token.
  auto stored = keyring->lookup(record_attributes());
  ASSERT_TRUE(stored.ok()) << stored.error();
  auto record = signin::parse_shared_record_text(*stored);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->user_id, "u-1");
  EXPECT_EQ(record->refresh_token, "refresh-token-rotated-2");

  // Another program signs out everywhere: the service forgets the session.
  standin.set_routes(shell_routes(/*session_known=*/false));
  const size_t before = standin.requests().size();
  using Clock = std::chrono::steady_clock;
  const auto marked = Clock::now();
  signin::stamp_signed_out(store);
  std::optional<Clock::duration> noticed;
  auto reload = wait_for_request(standin, before, 10s, is_panel_load, [&] {
    if (!noticed && shell->stderr_text().find("signed out elsewhere") != std::string::npos)
      noticed = Clock::now() - marked;
  });
  const auto reloaded = Clock::now() - marked;
  ASSERT_TRUE(reload) << shell->stderr_text();
  ASSERT_TRUE(noticed) << shell->stderr_text();
  const auto in_ms = [](Clock::duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
  };
  RecordProperty("marker_to_notice", in_ms(*noticed));
  RecordProperty("marker_to_reload", in_ms(reloaded));
  // The watcher looks every 1.5 s (slack for a loaded machine); clearing the
  // data and the page load come on top. A missed marker, or one seen only
  // at a later look, would take far longer.
  EXPECT_LT(*noticed, 1500ms + 500ms) << in_ms(*noticed);
  EXPECT_LT(reloaded, 1500ms + 1500ms) << in_ms(reloaded);
  EXPECT_EQ(reload->path, panel_path());
  EXPECT_THAT(reload->header("cookie"), Not(HasSubstr("yarvo_session")));

  // The reloaded page finds the gate closed.
  auto reopened = gate_report("load", before, 15s);
  ASSERT_TRUE(reopened) << shell->stderr_text() << standin.diagnostics();
  EXPECT_EQ((*reopened)["open"], false) << reopened->dump();

  const std::string err = shell->stop();
  EXPECT_THAT(err, HasSubstr("[yarvo-signin] start: shared session \u2192 ticket hand-off\n"));
  EXPECT_THAT(err, HasSubstr("[yarvo-signin] signed out elsewhere: clearing this app's cookies and showing "
                             "the sign-in wall\n"));
}

// At start-up too, a keyring that cannot be read is not "no record": the
// window opens the start address and the service is not asked.
TEST_F(SigninShellE2e, ALockedCollectionAtStartIsNoVault) {
  auto keyring = start_keyring();
  ASSERT_TRUE(keyring);
  ASSERT_TRUE(keyring->store(record_attributes(), record_text("u-1", "refresh-token-stored-1")));
  ASSERT_TRUE(keyring->lock_default_collection());
  auto service = start_service(shell_routes(/*session_known=*/false));
  ASSERT_TRUE(service);

  auto shell = start_shell(*service, *keyring);
  ASSERT_TRUE(shell->started()) << shell->error();
  auto load = wait_for_request(
      service->standin(), 0, 40s, [](const fakes::LoggedRequest& r) { return r.method == "GET"; }, [] {});
  const std::string err = shell->stop();
  ASSERT_TRUE(load) << err;
  EXPECT_EQ(load->path, panel_path());
  EXPECT_THAT(err, HasSubstr("[yarvo-signin] start: own sign-in (no-vault)\n"));
  EXPECT_FALSE(fakes::requested(service->standin().requests(), "/api/auth/refresh"));
  EXPECT_FALSE(fs::exists(store / "device.lock"));
}

}  // namespace
}  // namespace yarvo
