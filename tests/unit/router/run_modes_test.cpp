// Where the router runs a row: async rows on the workers, blocking rows
// straight on the blocking pool.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/waiting.h"
#include "tests/unit/router_files/routed_calls.h"

namespace yarvo::router::testing {
namespace {

using yarvo::testing::eventually;

TEST(RunModes, ABlockingRowIsAnsweredWhileEveryWorkerIsBusy) {
  const unsigned workers = std::max(2u, std::thread::hardware_concurrency());
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<unsigned> holding{0};

  Bindings bindings;
  bindings.bind<cmd::YarvoRdInfo>([&holding, released]() -> Result<Json> {
    ++holding;
    released.wait();
    return Json(true);
  });
  bindings.bind<cmd::YarvoSigninForget>([]() -> Result<Json> { return Json("forgotten"); });
  const Router router(std::move(bindings));
  const auto core = std::make_shared<shell::AppCore>(shell::AppConfig{}, "test-key");

  const auto send = [&](const std::string& name) {
    auto reply = std::make_shared<KeptReply>();
    EXPECT_TRUE(router(shell::CommandCall{.name = name,
                                          .args = shell::CallArgs{Json::object()},
                                          .window_label = "main",
                                          .app = core->handle(),
                                          .reply = shell::Reply(reply, name)}));
    return reply;
  };
  std::vector<std::shared_ptr<KeptReply>> held;
  for (unsigned i = 0; i < workers; ++i) held.push_back(send("yarvo_rd_info"));
  EXPECT_TRUE(eventually([&] { return holding == workers; }));

  const auto blocking = send("yarvo_signin_forget");
  EXPECT_TRUE(eventually([&] { return blocking->text().has_value(); }, std::chrono::seconds(5)))
      << "the blocking row waited for a worker";
  release.set_value();
  EXPECT_EQ(blocking->text().value_or(""), R"({"ok":true,"value":"forgotten"})");
  for (const auto& reply : held) EXPECT_TRUE(eventually([&] { return reply->text().has_value(); }));
}

}  // namespace
}  // namespace yarvo::router::testing
