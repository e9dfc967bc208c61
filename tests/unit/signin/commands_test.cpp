/*
 * Runs the sign-in commands against a local service, a temporary store and a fake window, and
 * checks their answers, log lines, requests and side effects. Each command receives the bindings,
 * which carry the gate, the baseline, the panel address, the caller check and a factory for the
 * context it works in. Forgetting from a window also closes the gate, clears the website data and
 * then reloads the panel, so the tests compare clears with navigations. The last test carries one
 * record through share, state and forget, and then into the watch.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "shared-signin/src/marker.h"
#include "shared-signin/src/record.h"
#include "src/signin/signin.h"
#include "src/signin/watch.h"
#include "tests/fakes/netns.h"
#include "tests/support/environment.h"
#include "tests/unit/shared_signin/service_fixture.h"
#include "tests/unit/signin/fake_window.h"

namespace yarvo::signin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeWindow;
using testing::ServiceFixture;

const std::string kPanel = "https://yarvo.example/app/simulation?standalone=1&sv=1.0.0.85";

class SigninCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    YARVO_REQUIRE_NETNS();
    // A fatal failure inside start() returns only from start(); the wrapper makes SetUp stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(service.start());
    // The variable belongs to the whole process, so it is cleared before and after each test to
    // keep an outer setting or an earlier test from switching the commands off.
    unsetenv("YARVO_SHARED_SIGNIN");
    bindings.make_context = [this] {
      // Counting here lets a test prove that a command answered without ever building a context.
      ++contexts_built;
      return testing::test_context(service.client(), store);
    };
  }
  void TearDown() override { unsetenv("YARVO_SHARED_SIGNIN"); }

  ServiceFixture service;
  fs::path store = yarvo::testing::make_temp_dir("store");
  std::atomic<bool> gate{true};
  std::atomic<std::int64_t> baseline{0};
  int contexts_built = 0;
  // The atomics cannot be copied, so the bindings work on the fixture's own gate and baseline,
  // which the tests read afterwards. The caller check casts to FakeWindow and is valid for that
  // type only.
  SigninBindings bindings{gate, baseline, kPanel, [](SigninWindow& caller) {
                            return static_cast<FakeWindow&>(caller).own_main_page;
                          }};
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
};

TEST_F(SigninCommands, OnlyTheOwnMainPageIsAnswered) {
  window->own_main_page = false;
  std::ofstream(store / "device.lock") << "1\n";  // forget runs and finds the lock taken
  bindings.make_context = [this] {
    auto context = testing::test_context(service.client(), store);
    // With no waiting time, forget gives up on the taken lock at once and the test does not stall.
    context.lock_wait = 0s;
    return context;
  };
  EXPECT_EQ(yarvo_signin_state(*window, bindings).error(), "no");
  EXPECT_EQ(yarvo_signin_mint(*window, "access", bindings).error(), "no");
  EXPECT_EQ(yarvo_signin_share(*window, "ticket", bindings).error(), "no");
  EXPECT_EQ(yarvo_signin_forget_here(window, bindings).error(), "no");
  EXPECT_EQ(yarvo_signin_forget(bindings).error(), "busy");  // no guard: it got as far as the lock
  // The refused forget_here must leave the gate open and the window untouched.
  EXPECT_TRUE(gate.load());
  EXPECT_EQ(window->clears(), 0);
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(SigninCommands, SwitchedOffTheyAnswerFalseAndTouchNothing) {
  setenv("YARVO_SHARED_SIGNIN", "0", 1);
  EXPECT_EQ(*yarvo_signin_mint(*window, "access", bindings), Json(false));
  EXPECT_EQ(*yarvo_signin_share(*window, "ticket", bindings), Json(false));
  EXPECT_EQ(*yarvo_signin_state(*window, bindings), (Json{{"signed_in", false}}));
  EXPECT_EQ(*yarvo_signin_forget(bindings), Json(false));
  // The switch is read before a context is made, so neither the store nor the service is reached.
  EXPECT_EQ(contexts_built, 0);
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(fs::is_empty(store));

  // forget_here still resets its own window.
  EXPECT_EQ(*yarvo_signin_forget_here(window, bindings), Json(false));
  EXPECT_FALSE(gate.load());
  ASSERT_EQ(window->navigations().size(), 1u);
  EXPECT_EQ(window->navigations()[0].address, kPanel);
}

// The window shell may finish clearing after the command has answered and
// its handle is gone; the reload must still come, and only after the clear.
TEST_F(SigninCommands, ForgetHereReloadsOnlyOnceTheClearHasFinished) {
  setenv("YARVO_SHARED_SIGNIN", "0", 1);
  window->defer_clears = true;
  // The fixture's check would cast a WindowHandle to FakeWindow, which is undefined, so it is
  // replaced here.
  bindings.is_own_main_page = [](SigninWindow&) { return true; };
  {
    // The command gets the only handle, which the test drops at the end of the block. The window
    // itself lives on through the fixture's pointer.
    auto handle = std::make_shared<testing::WindowHandle>(window);
    EXPECT_EQ(*yarvo_signin_forget_here(handle, bindings), Json(false));
  }
  EXPECT_EQ(window->clears(), 1);
  // The clear has been requested but its callback is still held back, so a reload now would come
  // too early.
  EXPECT_TRUE(window->navigations().empty());
  EXPECT_FALSE(gate.load());
  window->finish_clears(false);  // a failed clear still reloads
  ASSERT_EQ(window->navigations().size(), 1u);
  EXPECT_EQ(window->navigations()[0].address, kPanel);
}

TEST_F(SigninCommands, MintReportsWithoutTheToken) {
  ::testing::internal::CaptureStderr();
  // The blank token is turned down before any route is set up; the second call gets as far as the
  // service, whose 403 becomes "refused".
  auto blank = yarvo_signin_mint(*window, " ", bindings);
  service.set_routes(Json::array({testing::text_route("/api/sso/ticket", 403, "{}")}));
  auto refused = yarvo_signin_mint(*window, "secret-access-token", bindings);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(blank.error(), "bad-token");
  EXPECT_EQ(refused.error(), "refused");
  // Comparing the whole log also proves that "secret-access-token" appears nowhere in it.
  EXPECT_EQ(log, "[yarvo-signin] mint: bad-token\n[yarvo-signin] mint: refused\n");
}

TEST_F(SigninCommands, ShareThenStateThenForgetHere) {
  YARVO_REQUIRE_KEYRING();
  const auto names = testing::test_keyring_names();
  // The keyring keeps items between runs, and a leftover record would make the first state answer
  // true.
  ASSERT_TRUE(delete_shared_record(names));
  // The first route answers the share with the user and refresh token to be stored; the second
  // accepts the logout sent by forget.
  service.set_routes(
      {testing::json_route(
           "/api/sso/client-session", 200,
           {{"user", {{"id", "u1"}}}, {"token", "t"}, {"refreshToken", "refresh-token-000001"}}),
       testing::text_route("/api/auth/logout", 200, "{}")});
  EXPECT_EQ(*yarvo_signin_state(*window, bindings), (Json{{"signed_in", false}}));

  ::testing::internal::CaptureStderr();
  auto shared = yarvo_signin_share(*window, "ticket-0123456789", bindings);
  auto state = yarvo_signin_state(*window, bindings);
  auto forgot = yarvo_signin_forget_here(window, bindings);
  auto again = yarvo_signin_forget_here(window, bindings);
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(*shared, Json(true));
  EXPECT_EQ(*state, (Json{{"signed_in", true}}));
  EXPECT_EQ(*forgot, Json(true));
  EXPECT_EQ(*again, Json(false));  // nothing left, still stamps and resets
  EXPECT_EQ(log,
            "[yarvo-signin] adopt: shared record written\n"
            "[yarvo-signin] forget: record removed\n"
            "[yarvo-signin] forget: this app clears its cookies now\n"
            "[yarvo-signin] forget: no record\n"
            "[yarvo-signin] forget: this app clears its cookies now\n");
  // The logout carries the refresh token that the share received, so forget read it back from the
  // record before removing it.
  EXPECT_EQ(service.requests().back().body, R"({"everywhere":true,"refreshToken":"refresh-token-000001"})");
  EXPECT_FALSE(gate.load());
  ASSERT_EQ(window->navigations().size(), 2u);
  EXPECT_EQ(window->navigations()[1].address, kPanel);
  // Two clears came before the second reload, one for each forget, so that reload did not overtake
  // its own clear.
  EXPECT_EQ(window->navigations()[1].clears_before, 2);

  // The watch sees this process's own stamp as already handled.
  EXPECT_EQ(baseline.load(), signed_out_marker(store));
  // Two zeros would also be equal, so this shows that a stamp was really made.
  EXPECT_GT(baseline.load(), 0);
  ::testing::internal::CaptureStderr();
  // The marker is no newer than the baseline, so the watch logs nothing and the count of reloads
  // stays at two.
  EXPECT_TRUE(signed_out_elsewhere(window, kPanel, bindings));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(window->navigations().size(), 2u);
}

}  // namespace
}  // namespace yarvo::signin
