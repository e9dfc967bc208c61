#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "src/security_suite/security_suite.h"
#include "tests/unit/security_suite/fixture.h"

namespace yarvo::security {
namespace {

using namespace std::chrono_literals;

// A tool that does not end until the test lets it.
class HeldTool : public testing::RecordingRunner {
 public:
  std::string capture_stdout(const std::string&, const std::vector<std::string>&) override {
    running.set_value();
    release.get_future().wait();
    return "";
  }
  std::promise<void> running;
  std::promise<void> release;
};

TEST(SecurityLock, IsHeldWhileAToolRunsButNotByTheFolderScan) {
  testing::FakeSecurity fake;
  HeldTool tool;
  auto env = fake.env();
  SecurityEnv held_env{env.service_origin, env.home, env.quarantine_folder, tool};
  State state;
  auto running = tool.running.get_future();
  std::thread firewall([&] { (void)fw_rules(held_env, state); });
  running.wait();

  // The scan takes no lock: it ends while the firewall listing holds it.
  EXPECT_TRUE(av_scan(env, state, "custom", (fake.dir / "missing").string()).ok());

  std::atomic<bool> status_done{false};
  std::thread status([&] {
    (void)security_status(env, state);
    status_done = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(status_done) << "status ran while the lock was held";
  tool.release.set_value();
  firewall.join();
  status.join();
  EXPECT_TRUE(status_done);
}

}  // namespace
}  // namespace yarvo::security
