#include "src/signin/watch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "shared-signin/src/marker.h"
#include "tests/support/environment.h"
#include "tests/unit/signin/fake_window.h"

namespace yarvo::signin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeWindow;

const std::string kStart = "https://yarvo.example/app/simulation?standalone=1&sv=1.0.0.85";
const std::string kLine =
    "[yarvo-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall\n";

class SignedOutWatch : public ::testing::Test {
 protected:
  void write_marker(std::int64_t value) { std::ofstream(store / "signed-out-at") << value << "\n"; }

  // One check with stderr captured.
  std::pair<bool, std::string> check(const std::string& start = kStart) {
    ::testing::internal::CaptureStderr();
    bool keep = signed_out_elsewhere(window, start, bindings);
    return {keep, ::testing::internal::GetCapturedStderr()};
  }

  fs::path store = yarvo::testing::make_temp_dir("store");
  std::atomic<bool> gate{true};
  std::atomic<std::int64_t> baseline{100};
  SigninBindings bindings{gate, baseline, kStart, [](SigninWindow&) { return true; },
                          [this] {
                            auto context = make_signin_context();
                            context.store_dir = store;
                            return context;
                          }};
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
};

TEST_F(SignedOutWatch, ActsOncePerNewerMarker) {
  write_marker(100);
  EXPECT_EQ(check(), std::make_pair(true, std::string()));
  EXPECT_EQ(window->clears(), 0);
  EXPECT_TRUE(gate.load());

  write_marker(250);
  EXPECT_EQ(check(), std::make_pair(true, kLine));
  EXPECT_EQ(baseline.load(), 250);
  EXPECT_FALSE(gate.load());
  ASSERT_EQ(window->navigations().size(), 1u);
  EXPECT_EQ(window->navigations()[0].address, kStart);
  EXPECT_EQ(window->navigations()[0].clears_before, 1);  // cleared first, then loaded

  // The same value again (as a focus right after the watcher acted) and a
  // smaller one do nothing.
  gate = true;
  focus_signin_check(true, window, kStart, bindings);
  write_marker(200);
  EXPECT_EQ(check(), std::make_pair(true, std::string()));
  EXPECT_EQ(window->navigations().size(), 1u);
  EXPECT_TRUE(gate.load());

  // Only a gained focus looks; a lost one passes.
  write_marker(300);
  focus_signin_check(false, window, kStart, bindings);
  EXPECT_EQ(baseline.load(), 250);
  ::testing::internal::CaptureStderr();
  focus_signin_check(true, window, kStart, bindings);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), kLine);
  EXPECT_EQ(window->navigations().size(), 2u);
}

TEST_F(SignedOutWatch, AMissingOrBrokenMarkerCausesNothing) {
  baseline = 0;
  EXPECT_EQ(check(), std::make_pair(true, std::string()));
  write_marker(-5);
  EXPECT_EQ(check(), std::make_pair(true, std::string()));
  std::ofstream(store / "signed-out-at") << "12a\n";
  EXPECT_EQ(check(), std::make_pair(true, std::string()));
  EXPECT_EQ(window->clears(), 0);
}

TEST_F(SignedOutWatch, AnUnparsableStartOnlyResetsAndTestsTheWindow) {
  write_marker(500);
  EXPECT_EQ(check("not an address"), std::make_pair(true, kLine));
  EXPECT_EQ(window->clears(), 1);
  EXPECT_TRUE(window->navigations().empty());
  EXPECT_FALSE(gate.load());
}

// A first page that is slow to come: the window has no address yet, and is
// there all the same.
TEST_F(SignedOutWatch, AWindowThatHasCommittedNothingYetIsStillWatched) {
  window->set_address(std::nullopt);
  write_marker(100);
  EXPECT_EQ(check(), std::make_pair(true, std::string()));
  write_marker(400);
  EXPECT_EQ(check(), std::make_pair(true, kLine));
  ASSERT_EQ(window->navigations().size(), 1u);
  EXPECT_EQ(window->navigations()[0].address, kStart);
}

TEST_F(SignedOutWatch, AGoneWindowStopsTheWatch) {
  window->close();
  EXPECT_FALSE(check().first);
  write_marker(900);
  EXPECT_FALSE(check().first);
}

// The 1.5 s period scaled down; well under it, so that a watcher that kept
// the default period would miss the bound below.
constexpr auto kPeriod = 250ms;

// Another process signs out everywhere; the watcher thread resets this
// window within one period, and ends once the window is closed.
TEST_F(SignedOutWatch, WatcherThreadFollowsAnotherProcess) {
  write_marker(100);
  std::thread watcher([this] { signout_watcher(window, kStart, bindings, kPeriod); });

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    stamp_signed_out(store);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const auto stamped = std::chrono::steady_clock::now();
  ASSERT_GT(signed_out_marker(store), 100);

  EXPECT_TRUE(window->wait_for_navigation(1, 5s));
  EXPECT_LE(std::chrono::steady_clock::now() - stamped,
            kPeriod + 500ms);  // one period, with room for a loaded machine
  EXPECT_EQ(window->navigations()[0].address, kStart);
  EXPECT_FALSE(gate.load());
  EXPECT_EQ(baseline.load(), signed_out_marker(store));

  window->close();
  watcher.join();  // ends at its next check
}

}  // namespace
}  // namespace yarvo::signin
