#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "window-shell/bridge/jsc_value.h"
#include "window-shell/core/arguments.h"
#include "window-shell/engine/task_pools.h"

namespace yarvo::shell {
namespace {

// JavaScriptCore runs without a display, so the conversion of page values
// is checked against the engine itself. One context for the whole program:
// tearing the engine's VM down calls into inline library code that the
// undefined-behaviour checker cannot follow (the engine has no RTTI).
class JscConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    static JSCContext* shared = jsc_context_new();
    context_ = shared;
  }
  Json eval(const char* script) {
    JSCValue* value = jsc_context_evaluate(context_, script, -1);
    auto json = jsc_to_json(value);
    g_object_unref(value);
    EXPECT_TRUE(json.ok());
    return json.ok() ? *json : Json();
  }
  JSCContext* context_ = nullptr;
};

TEST_F(JscConversion, FollowsJsonStringify) {
  // The same value through the engine's own JSON text, as the reference.
  for (const char* script :
       {"({a: 1, b: 'x', c: [1, 2.5, null, true], d: {e: {}}})",
        "({n: 2.0, big: 4294967296, neg: -0, huge: 1e21, tiny: 1e-7})",
        "({nan: NaN, inf: -Infinity, u: undefined, f: function () {}, arr: [undefined, NaN]})",
        "({date: new Date(0), s: 'caf\\u00e9 \\u{1F600} \"q\"'})", "[[[]]]", "'text'", "null",
        "({nul: 'a\\u0000b', only: '\\u0000'})"}) {
    JSCValue* value = jsc_context_evaluate(context_, script, -1);
    gchar* text = jsc_value_to_json(value, 0);
    const Json reference = Json::parse(text);
    g_free(text);
    g_object_unref(value);
    EXPECT_EQ(eval(script), reference) << script;
  }
}

// A call posted as text reaches the argument reader whole, so what follows
// a NUL is seen, and refused, rather than cut off unseen.
TEST_F(JscConversion, CallTextIsReadWholeAndMustBeOneJsonValue) {
  using namespace std::string_literals;
  const struct {
    const char* script;
    std::string text;
    bool valid;
  } cases[] = {
      {R"('{"k":1}')", R"({"k":1})", true},
      {R"('{"k":1}\u0000junk')", "{\"k\":1}\0junk"s, false},
      {R"('{"k":1}\u0000')", "{\"k\":1}\0"s, false},
      {R"('{"k":"a\\u0000b"}')", R"({"k":"a\u0000b"})", true},
      {R"('{"k":1} junk')", R"({"k":1} junk)", false},
  };
  for (const auto& c : cases) {
    JSCValue* value = jsc_context_evaluate(context_, c.script, -1);
    const std::string text = jsc_text(value);
    g_object_unref(value);
    EXPECT_EQ(text, c.text) << c.script;
    const auto args = args_from_json_text(text);
    EXPECT_EQ(args.ok(), c.valid) << c.script;
    if (!args) {
      EXPECT_EQ(args.error(), "the call's arguments are not valid JSON");
    }
  }
}

TEST_F(JscConversion, IntegralNumbersBecomeIntegers) {
  const Json value = eval("({n: 2.0, f: 2.5, big: 4294967296})");
  EXPECT_TRUE(value["n"].is_number_integer());
  EXPECT_TRUE(value["f"].is_number_float());
  EXPECT_TRUE(value["big"].is_number_integer());
}

TEST_F(JscConversion, DeepNestingIsRefusedNotOverflowed) {
  JSCValue* value =
      jsc_context_evaluate(context_, "let v = []; for (let i = 0; i < 100000; i++) v = [v]; v", -1);
  EXPECT_FALSE(jsc_to_json(value).ok());
  g_object_unref(value);
}

TEST(TaskPoolsTest, BlockingWorkRunsWhileEveryWorkerWaitsOnIt) {
  TaskPools pools;
  const unsigned workers = std::max(2u, std::thread::hardware_concurrency());
  std::atomic<unsigned> done{0};
  for (unsigned i = 0; i < workers * 2; ++i) {
    pools.spawn([&pools, &done] {
      auto finished = std::make_shared<std::promise<int>>();
      auto slow = finished->get_future();
      pools.spawn_blocking([finished] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        finished->set_value(1);
      });
      done += static_cast<unsigned>(slow.get());
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (done < workers * 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(done.load(), workers * 2);
}

TEST(TaskPoolsTest, APoolWhoseLastOwnerLetsGoInsideItsOwnWorkEndsCleanly) {
  // As when a worker finishes the last call that held the shell: the pools
  // are destroyed on one of their own threads, which must not join itself.
  auto pools = std::make_shared<TaskPools>();
  std::promise<void> released;
  auto done = released.get_future();
  pools->spawn([owner = pools, &released]() mutable {
    owner.reset();
    released.set_value();
  });
  pools.reset();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
}  // namespace yarvo::shell
