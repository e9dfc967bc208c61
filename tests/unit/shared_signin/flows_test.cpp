#include "shared-signin/src/flows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "shared-signin/src/marker.h"
#include "shared-signin/src/record.h"
#include "src/config/build_settings.h"
#include "tests/fakes/netns.h"
#include "tests/support/environment.h"
#include "tests/support/waiting.h"
#include "tests/unit/shared_signin/service_fixture.h"

namespace yarvo::signin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::json_route;
using testing::ServiceFixture;
using testing::text_route;

// The two refresh tokens differ so that record_after can tell the outcomes apart: kStoredToken
// means the old record was left alone, kNewToken that the token from a reply was written.
const std::string kStoredToken = "stored-refresh-token-0001";
const std::string kNewToken = "rotated-refresh-token-0002";
const std::string kTicket = "TICKET-0123456789";

const std::string kTicketPath = "/api/sso/ticket";
const std::string kSessionPath = "/api/sso/client-session";
const std::string kRefreshPath = "/api/auth/refresh";
const std::string kLogoutPath = "/api/auth/logout";

// The body is an empty JSON object whatever the status, so a row that uses this route turns on the
// status alone.
Json status_only(const std::string& path, int status) { return text_route(path, status, "{}"); }

const Json kTicketOk = json_route(kTicketPath, 200, {{"ticket", kTicket}});
const Json kSessionOk = json_route(
    kSessionPath, 200, {{"user", {{"id", "user-7"}}}, {"token", "new-access"}, {"refreshToken", kNewToken}});
const Json kRefreshOk =
    json_route(kRefreshPath, 200, {{"token", "fresh-access"}, {"refreshToken", kNewToken}});

// Picks the flow that run calls. The Blank variants pass nothing but white space, and neither a
// request nor a lock file is expected of them.
enum class Op { Mint, MintBlank, Adopt, AdoptBlank, SignOut, Start };

// The members follow the order the rows read in, not the tightest layout.
struct FlowCase {  // NOLINT(clang-analyzer-optin.performance.Padding)
  // Goes to SCOPED_TRACE, so a failed check names its row.
  const char* name;
  Op op;
  bool stored;  // a record with kStoredToken is in the keyring first
  Json routes;  // the stand-in's, in a list
  bool unreachable = false;
  bool lock_held = false;
  std::string result;                       // "ok", "true", "false", an error text or the start line
  std::optional<std::string> record_after;  // refresh token of the record left behind; nullopt: none
  std::vector<std::string> paths;           // requests the service saw, in order
};

class SharedSigninFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    YARVO_REQUIRE_KEYRING();
    YARVO_REQUIRE_NETNS();
    // A fatal failure inside start() would only return from start(); the macro makes it end SetUp
    // too, and the test body is then not run.
    ASSERT_NO_FATAL_FAILURE(service.start());
    // A 0 inherited from the surrounding environment would switch start and forget off, so each
    // test begins without the variable.
    unsetenv("YARVO_SHARED_SIGNIN");
  }

  // Gives nullopt when there is no usable record and also when the read fails, but a failed read
  // is reported as a test failure of its own. A successful read holds one of several alternatives,
  // and only SharedRecord carries a token to compare.
  std::optional<std::string> stored_token(const KeyringEntryNames& names) {
    auto read = read_shared_record(names);
    EXPECT_TRUE(read) << read.error();
    if (!read) return std::nullopt;
    if (auto* record = std::get_if<SharedRecord>(&*read)) return record->refresh_token;
    return std::nullopt;
  }

  ServiceFixture service;
};

// Reduces each flow to one text so that a single table column can hold them all: "ok" or the error
// text for mint and adopt, "true" or "false" for a sign-out, and the captured log line for a
// start.
std::string run(const FlowCase& c, const SigninContext& context) {
  switch (c.op) {
    case Op::Mint: {
      auto done = mint(context, "page-access-token");
      return done ? "ok" : done.error().text;
    }
    case Op::MintBlank: {
      auto done = mint(context, " \t ");
      return done ? "ok" : done.error().text;
    }
    case Op::Adopt: {
      auto done = adopt(context, kTicket);
      return done ? "ok" : done.error().text;
    }
    case Op::AdoptBlank: {
      auto done = adopt(context, "  ");
      return done ? "ok" : done.error().text;
    }
    case Op::SignOut: {
      auto done = sign_out_everywhere(context);
      // The outer test asks whether the sign-out ran, the inner value whether there was a record
      // to remove. An empty keyring therefore gives "false", while a held lock gives the error
      // text "busy".
      return done ? (*done ? "true" : "false") : done.error().text;
    }
    case Op::Start: {
      // The call needs a baseline to write to; the table does not look at it, the test of the
      // switch does.
      std::atomic<std::int64_t> baseline{0};
      ::testing::internal::CaptureStderr();
      auto outcome =
          start_shared_signin(std::string(config::kPanelAddress), baseline, [&] { return context; });
      std::string line = ::testing::internal::GetCapturedStderr();
      // No reason means that the hand-off worked, and the address is then the session URL with the
      // ticket and the panel's path as next. That path is percent-encoded, so its ? and & appear
      // as %3F and %26. With a reason, the panel address must come back unchanged. The log line
      // does not show the address, so it is checked here.
      if (!outcome.reason) {
        EXPECT_EQ(outcome.first_address, std::string(config::kServiceOrigin) +
                                             "/api/sso/session?ticket=" + kTicket +
                                             "&next=%2Fapp%2Fsimulation%3Fstandalone%3D1%26sv%3D1.0.0.85");
      } else {
        EXPECT_EQ(outcome.first_address, config::kPanelAddress);
      }
      return line;
    }
  }
  // Each case above returns, so this serves only a value outside Op.
  return "";
}

// One service and one keyring entry serve the rows in turn. A mint or adopt that fails leaves the
// record as it was, whereas a start that the service refuses deletes it.
TEST_F(SharedSigninFlows, AgainstTheService) {
  // handoff and own give the whole stderr output of a start, newline included, so an additional
  // log line fails the row as well.
  const std::string handoff = "[yarvo-signin] start: shared session → ticket hand-off\n";
  auto own = [](const char* reason) {
    return std::string("[yarvo-signin] start: own sign-in (") + reason + ")\n";
  };
  // The reply is well formed, but its refresh token has just ten characters. mint must answer
  // no-vault and keep the old record, although both requests have been made by then.
  const Json bad_session = json_route(
      kSessionPath, 200, {{"user", {{"id", "user-7"}}}, {"token", "t"}, {"refreshToken", "0123456789"}});
  // For a start, 401 on the refresh or 403 on the ticket deletes the record, while an unreachable
  // service, a malformed reply or a 500 leaves one. If the ticket fails with 500 after a good
  // refresh, the record must hold kNewToken: the rotated token has been stored by then, and the
  // old one is not put back. A sign-out removes the record whether the service accepts, refuses or
  // cannot be reached; in these rows only a held lock stops it.
  const FlowCase cases[] = {
      {"mint",
       Op::Mint,
       false,
       Json::array({kTicketOk, kSessionOk}),
       false,
       false,
       "ok",
       kNewToken,
       {"/api/sso/ticket", "/api/sso/client-session"}},
      {"mint replaces a record",
       Op::Mint,
       true,
       Json::array({kTicketOk, kSessionOk}),
       false,
       false,
       "ok",
       kNewToken,
       {"/api/sso/ticket", "/api/sso/client-session"}},
      {"mint with a blank token", Op::MintBlank, true, {}, false, false, "bad-token", kStoredToken, {}},
      {"mint refused",
       Op::Mint,
       true,
       Json::array({status_only(kTicketPath, 403)}),
       false,
       false,
       "refused",
       kStoredToken,
       {"/api/sso/ticket"}},
      {"mint unavailable",
       Op::Mint,
       true,
       Json::array({status_only(kTicketPath, 503)}),
       false,
       false,
       "unavailable",
       kStoredToken,
       {"/api/sso/ticket"}},
      {"mint without a ticket",
       Op::Mint,
       true,
       Json::array({json_route(kTicketPath, 200, {{"other", 1}})}),
       false,
       false,
       "bad-reply",
       kStoredToken,
       {"/api/sso/ticket"}},
      {"mint with an unusable refresh token",
       Op::Mint,
       true,
       Json::array({kTicketOk, bad_session}),
       false,
       false,
       "no-vault",
       kStoredToken,
       {"/api/sso/ticket", "/api/sso/client-session"}},
      {"mint offline", Op::Mint, true, {}, true, false, "unavailable", kStoredToken, {}},
      {"mint busy", Op::Mint, true, {}, false, true, "busy", kStoredToken, {}},
      {"adopt",
       Op::Adopt,
       true,
       Json::array({kSessionOk}),
       false,
       false,
       "ok",
       kNewToken,
       {"/api/sso/client-session"}},
      {"adopt a blank ticket", Op::AdoptBlank, false, {}, false, false, "bad-ticket", std::nullopt, {}},
      {"adopt refused",
       Op::Adopt,
       false,
       Json::array({status_only(kSessionPath, 401)}),
       false,
       false,
       "refused",
       std::nullopt,
       {"/api/sso/client-session"}},
      {"sign out with a record",
       Op::SignOut,
       true,
       Json::array({status_only(kLogoutPath, 200)}),
       false,
       false,
       "true",
       std::nullopt,
       {"/api/auth/logout"}},
      {"sign out, service down", Op::SignOut, true, {}, true, false, "true", std::nullopt, {}},
      {"sign out, service refuses",
       Op::SignOut,
       true,
       Json::array({status_only(kLogoutPath, 401)}),
       false,
       false,
       "true",
       std::nullopt,
       {"/api/auth/logout"}},
      {"sign out without a record", Op::SignOut, false, {}, false, false, "false", std::nullopt, {}},
      {"sign out busy", Op::SignOut, true, {}, false, true, "busy", kStoredToken, {}},
      {"start hands off",
       Op::Start,
       true,
       Json::array({kRefreshOk, kTicketOk}),
       false,
       false,
       handoff,
       kNewToken,
       {"/api/auth/refresh", "/api/sso/ticket"}},
      {"start without a record", Op::Start, false, {}, false, false, own("no-record"), std::nullopt, {}},
      {"start refused",
       Op::Start,
       true,
       Json::array({status_only(kRefreshPath, 401)}),
       false,
       false,
       own("refused"),
       std::nullopt,
       {"/api/auth/refresh"}},
      {"start offline", Op::Start, true, {}, true, false, own("offline"), kStoredToken, {}},
      {"start with a refresh reply lacking a member",
       Op::Start,
       true,
       Json::array({json_route(kRefreshPath, 200, {{"token", "a"}, {"refreshToken", 5}})}),
       false,
       false,
       own("offline"),
       kStoredToken,
       {"/api/auth/refresh"}},
      {"start whose ticket fails after rotation",
       Op::Start,
       true,
       Json::array({kRefreshOk, status_only(kTicketPath, 500)}),
       false,
       false,
       own("offline"),
       kNewToken,
       {"/api/auth/refresh", "/api/sso/ticket"}},
      {"start whose ticket is refused",
       Op::Start,
       true,
       Json::array({kRefreshOk, status_only(kTicketPath, 403)}),
       false,
       false,
       own("refused"),
       std::nullopt,
       {"/api/auth/refresh", "/api/sso/ticket"}},
      {"start with an unusable new token",
       Op::Start,
       true,
       Json::array({json_route(kRefreshPath, 200, {{"token", "a"}, {"refreshToken", "short"}})}),
       false,
       false,
       own("no-vault"),
       kStoredToken,
       {"/api/auth/refresh"}},
      {"start busy", Op::Start, true, {}, false, true, own("busy"), kStoredToken, {}},
  };
  // Has to be the entry that the flows use through test_context, or the checks would look at a
  // record that no flow touches.
  const auto names = testing::test_keyring_names();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row keeps the lock file and the sign-out marker of one row out of the
    // next. The keyring record does not live in the folder, so it is deleted separately.
    const fs::path store = yarvo::testing::make_temp_dir("store");
    ASSERT_TRUE(delete_shared_record(names));
    if (c.stored) {
      ASSERT_TRUE(
          write_shared_record(names, shared_record_to_json(*new_shared_record("user-7", kStoredToken))));
    }
    // A file of this name is what a held lock looks like to a flow, which then waits for lock_wait
    // and gives up with busy.
    if (c.lock_held) {
      std::ofstream(store / "device.lock") << "1\n";
    }
    service.set_routes(c.routes);
    // The service lives on from row to row, so without this the log would still hold the requests
    // of earlier rows.
    service.clear_requests();
    SigninContext context =
        testing::test_context(c.unreachable ? ServiceFixture::unreachable_client() : service.client(), store);
    context.lock_wait = 300ms;  // the full 3 s wait is shown by the lock's own tests

    // This call runs the flow, and the checks after it read what it left behind, so it has to come
    // first.
    EXPECT_EQ(run(c, context), c.result);
    EXPECT_EQ(stored_token(names), c.record_after);
    std::vector<std::string> paths;
    for (const auto& request : service.requests()) paths.push_back(request.path);
    EXPECT_EQ(paths, c.paths);
    // A refused lock and a blank input leave the folder alone; everything else releases the lock.
    EXPECT_EQ(fs::exists(store / "device.lock"), c.lock_held);
    // Stricter than the check of the lock file: a blank input may not leave anything at all in the
    // folder, not even a marker.
    if (c.op == Op::MintBlank || c.op == Op::AdoptBlank) {
      EXPECT_TRUE(fs::is_empty(store));
    }
    // Each sign-out that got the lock stamps the marker, also one that found no record and
    // answered "false", or one that could not reach the service. The other flows must leave it
    // unset.
    const bool stamped = c.op == Op::SignOut && !c.lock_held;
    EXPECT_EQ(signed_out_marker(store) > 0, stamped);
    // Request 0 fetched the ticket and request 1 exchanges it, so this body shows that the ticket
    // from the first reply is the one sent on.
    if (c.op == Op::Mint && c.result == "ok") {
      EXPECT_EQ(service.requests()[1].body, R"({"ticket":")" + kTicket + R"("})");
    }
  }
  // Leaves no record in the keyring after the last row.
  ASSERT_TRUE(delete_shared_record(names));
}

TEST_F(SharedSigninFlows, StartSetsTheBaselineFirstAndHonoursTheSwitch) {
  const fs::path store = yarvo::testing::make_temp_dir("store");
  std::ofstream(store / "signed-out-at") << "1234\n";
  std::ofstream(store / "device.lock") << "1\n";  // busy: the baseline is still set
  SigninContext context = testing::test_context(service.client(), store);
  context.lock_wait = 100ms;
  // Starts at 0, so the 1234 expected below can only have come from signed-out-at.
  std::atomic<std::int64_t> baseline{0};
  auto outcome =
      start_shared_signin("https://yarvo.example/app/simulation", baseline, [&] { return context; });
  EXPECT_EQ(outcome.reason, StartReason::Busy);
  EXPECT_EQ(baseline.load(), 1234);

  struct Switch {
    const char* value;
    bool enabled;
  };
  // Outer white space is dropped and only an exact 0 switches the sign-in off. "\t0\n" is
  // therefore off, while "00", "false", the empty text and a byte that is not valid UTF-8 leave it
  // on.
  for (auto s : {Switch{"0", false}, Switch{" 0 ", false}, Switch{"\t0\n", false}, Switch{"00", true},
                 Switch{"false", true}, Switch{"", true}, Switch{"\xff", true}}) {
    // The last argument lets setenv replace the value left by the round before.
    setenv("YARVO_SHARED_SIGNIN", s.value, 1);
    EXPECT_EQ(shared_signin_enabled(), s.enabled) << s.value;
  }

  setenv("YARVO_SHARED_SIGNIN", " 0 ", 1);
  // Back to 0, because signed-out-at still holds 1234: a start that read it in spite of the switch
  // would show below.
  baseline = 0;
  // Both callbacks set this flag, so if it stays false, neither start nor forget even asked for a
  // context.
  bool context_built = false;
  ::testing::internal::CaptureStderr();
  outcome = start_shared_signin("https://yarvo.example/app/x", baseline, [&] {
    context_built = true;
    return context;
  });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[yarvo-signin] start: off\n");
  EXPECT_FALSE(outcome.enabled);
  EXPECT_EQ(outcome.first_address, "https://yarvo.example/app/x");
  EXPECT_FALSE(context_built);
  EXPECT_EQ(baseline.load(), 0);
  // The log is not cleared in this test, so this covers the busy start above as well: it gave up
  // before it sent a request.
  EXPECT_TRUE(service.requests().empty());

  // forget is off too and touches nothing.
  auto forgot = forget([&] {
    context_built = true;
    return context;
  });
  // Switched off counts as a success with the value false, the same answer that forget gives when
  // there is no record.
  ASSERT_TRUE(forgot);
  EXPECT_FALSE(*forgot);
  EXPECT_FALSE(context_built);
  // SetUp clears the variable too, which covers a test that an assertion ended before this line.
  unsetenv("YARVO_SHARED_SIGNIN");
}

TEST_F(SharedSigninFlows, ForgetReportsWhatItDid) {
  const fs::path store = yarvo::testing::make_temp_dir("store");
  const auto names = testing::test_keyring_names();
  // The client cannot reach the service, and forget must remove the record all the same.
  auto make = [&] { return testing::test_context(ServiceFixture::unreachable_client(), store); };
  ASSERT_TRUE(write_shared_record(names, shared_record_to_json(*new_shared_record("user-7", kStoredToken))));

  ::testing::internal::CaptureStderr();
  // The order counts: the first call removes the record, the second finds none, and the third
  // meets the lock file written in between.
  auto first = forget(make);
  auto second = forget(make);
  std::ofstream(store / "device.lock") << "1\n";
  auto busy = forget(make);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[yarvo-signin] forget: record removed\n[yarvo-signin] forget: no record\n[yarvo-signin] forget: "
            "busy\n");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(*first);
  EXPECT_FALSE(*second);
  // A missing record is a success with false, but a held lock is an error, so a caller can tell
  // "nothing to do" from "not done".
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "busy");
}

TEST_F(SharedSigninFlows, ARefusedStoreFolderIsLoggedWithItsReason) {
  const fs::path base = yarvo::testing::make_temp_dir("store");
  fs::create_directory(base / "shared");
  // Replaces the mode outright, so the umask has no say; the group write bit is what makes the
  // target writable by others.
  fs::permissions(base / "shared", fs::perms::owner_all | fs::perms::group_write);
  fs::create_directory_symlink(base / "shared", base / "link");
  // The context names the link, not the folder behind it, and the log line must give the path as
  // it was named.
  auto make = [&] { return testing::test_context(ServiceFixture::unreachable_client(), base / "link"); };

  ::testing::internal::CaptureStderr();
  auto refused = forget(make);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[yarvo-signin] device lock in " + (base / "link").string() +
                ": the folder the sign-in link names is writable by others\n[yarvo-signin] forget: busy\n");
  // The caller gets the same "busy" as for a held lock, so only the log line tells the two apart.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "busy");
}

// The store folder's link is pointed elsewhere while the sign-out holds the
// lock (here while the service holds its request): the marker is advanced
// in the folder the lock was taken in, not in the link's new target.
TEST_F(SharedSigninFlows, SignOutStampsTheFolderItLocked) {
  const fs::path base = yarvo::testing::make_temp_dir("store");
  fs::create_directory(base / "first");
  fs::create_directory(base / "second");
  fs::create_directory_symlink(base / "first", base / "link");
  const auto names = testing::test_keyring_names();
  ASSERT_TRUE(write_shared_record(names, shared_record_to_json(*new_shared_record("user-7", kStoredToken))));
  // Held until the stand-in is stopped, which breaks the request off.
  service.set_routes(Json::array({text_route(kLogoutPath, 200, "{}", {{"delay_ms", 60'000}})}));
  const SigninContext context = testing::test_context(service.client(), base / "link");

  // Begins as an error, so the test cannot pass on a result that the thread never stored.
  Result<bool, SigninError> done = Err{SigninError::other("not run")};
  // Needs a thread of its own, since the call waits for a reply that is held back. It uses done
  // and context by reference, so both have to outlive the join.
  std::thread sign_out([&] { done = sign_out_everywhere(context); });
  // A request in the log means that the sign-out has its lock and is waiting, so the link is moved
  // at a known point. ASSERT would not do here: returning with the thread unjoined ends the whole
  // process.
  EXPECT_TRUE(yarvo::testing::eventually([&] { return !service.requests().empty(); }));
  fs::remove(base / "link");
  fs::create_directory_symlink(base / "second", base / "link");
  service.stop();
  // done is written by the thread, so it may be read only after the join.
  sign_out.join();

  ASSERT_TRUE(done) << done.error().text;
  EXPECT_TRUE(*done);
  EXPECT_GT(signed_out_marker(base / "first"), 0);
  // The lock has to be released through the same folder too, or first would stay locked.
  EXPECT_FALSE(fs::exists(base / "first" / "device.lock"));
  EXPECT_TRUE(fs::is_empty(base / "second"));
}

}  // namespace
}  // namespace yarvo::signin
