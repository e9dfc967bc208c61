#include "src/router/take_inputs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/guarded.h"

namespace yarvo::router {
namespace {

using config::StateId;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct TerminalStandIn {};
struct DownloadStandIn {};
struct SysmonStandIn {};

// Bindings as the families name their states; which of them is registered
// is up to each case, as the setup hook decides per panel.
Bindings family_state_types() {
  Bindings b;
  b.state_type<Guarded<TerminalStandIn>>(StateId::Terminal);
  b.state_type<Guarded<DownloadStandIn>>(StateId::UpdateDownload);
  b.state_type<Guarded<SysmonStandIn>>(StateId::SystemMonitor);
  return b;
}

Result<CallInputs> take(const std::string& command, const shell::CallArgs& args,
                        const shell::StateRegistry& states, bool caller_is_window = true) {
  static const Bindings bindings = family_state_types();
  const config::CommandSpec* spec = config::find_routed_command(command);
  if (spec == nullptr) return Err{"no such command " + command};
  return take_call_inputs(*spec, bindings, args, states, caller_is_window);
}

shell::CallArgs json_args(const char* text) { return shell::CallArgs{Json::parse(text)}; }

void register_all_states(shell::StateRegistry& states) {
  states.manage<Guarded<TerminalStandIn>>();
  states.manage<Guarded<DownloadStandIn>>();
  states.manage<Guarded<SysmonStandIn>>();
}

struct ArgErrorCase {
  const char* command;
  const char* args;
  std::string expected_prefix;  // the whole text when `exact`
  bool exact;
};

class ArgumentErrors : public ::testing::TestWithParam<ArgErrorCase> {};

TEST_P(ArgumentErrors, RejectWithTheRouterText) {
  const auto& c = GetParam();
  shell::StateRegistry states;
  register_all_states(states);
  auto taken = take(c.command, json_args(c.args), states);
  ASSERT_FALSE(taken.ok());
  if (c.exact) {
    EXPECT_EQ(taken.error(), c.expected_prefix);
  } else {
    EXPECT_THAT(taken.error(), StartsWith(c.expected_prefix));
    EXPECT_GT(taken.error().size(), c.expected_prefix.size()) << "a reason follows the prefix";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentErrors,
    ::testing::Values(
        ArgErrorCase{"pty_write", R"({"data":"x"})",
                     "invalid args `id` for command `pty_write`: command pty_write missing required key id",
                     true},
        ArgErrorCase{"pty_write", R"({"id":4294967296,"data":"x"})",
                     "invalid args `id` for command `pty_write`: ", false},
        ArgErrorCase{"pty_write", R"({"id":"1","data":"x"})",
                     "invalid args `id` for command `pty_write`: ", false},
        ArgErrorCase{"pty_write", R"({"id":-1,"data":"x"})",
                     "invalid args `id` for command `pty_write`: ", false},
        ArgErrorCase{"pty_resize", R"({"id":1,"cols":65536,"rows":1})",
                     "invalid args `cols` for command `pty_resize`: ", false},
        // A float is not a whole number even when it has no fraction.
        ArgErrorCase{"fm_search", R"({"root":"/","query":"q","limit":2.0})",
                     "invalid args `limit` for command `fm_search`: ", false},
        // Required and null is a type error, not "missing".
        ArgErrorCase{"fm_list", R"({"path":null})", "invalid args `path` for command `fm_list`: ", false},
        ArgErrorCase{"fm_trash", R"({"paths":["a",1]})",
                     "invalid args `paths` for command `fm_trash`: ", false},
        ArgErrorCase{"sysmon_kill", R"({"pid":1,"tree":1})",
                     "invalid args `tree` for command `sysmon_kill`: ", false},
        // The first argument of the table's order that fails is the one named.
        ArgErrorCase{
            "fm_rename", R"({})",
            "invalid args `path` for command `fm_rename`: command fm_rename missing required key path", true},
        ArgErrorCase{"fm_rename", R"({"path":"/a","name":7})",
                     "invalid args `name` for command `fm_rename`: ", false}),
    [](const auto& info) { return std::string(info.param.command) + "_" + std::to_string(info.index); });

TEST(ArgumentErrors, ByteBodyNamesTheFirstKey) {
  shell::StateRegistry states;
  shell::CallArgs bytes{std::vector<std::uint8_t>{1, 2, 3}};
  auto taken = take("tts_speak", bytes, states);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(
      taken.error(),
      "invalid args `text` for command `tts_speak`: command tts_speak expected a value for key text but "
      "the IPC call used a bytes payload");
  // A command without page arguments does not care what the body was.
  EXPECT_TRUE(take("tts_stop", bytes, states).ok());
}

TEST(ArgumentDefaults, OptionalArgumentsAreAbsentOrTakeTheirDefault) {
  shell::StateRegistry states;
  for (const char* args : {R"({"root":"/","query":"q"})", R"({"root":"/","query":"q","limit":null})"}) {
    auto taken = take("fm_search", json_args(args), states);
    ASSERT_TRUE(taken.ok()) << taken.error();
    EXPECT_EQ(taken->args.get<std::uint64_t>("limit"), 500u) << args;
  }
  auto speak = take("tts_speak", json_args(R"({"text":"hi","lang":null})"), states);
  ASSERT_TRUE(speak.ok()) << speak.error();
  EXPECT_EQ(speak->args.opt_text("lang"), std::nullopt);
  EXPECT_EQ(speak->args.optional<float>("rate"), 1.0f);
  // An integer is a number.
  auto fast = take("tts_speak", json_args(R"({"text":"hi","rate":2})"), states);
  ASSERT_TRUE(fast.ok()) << fast.error();
  EXPECT_EQ(fast->args.optional<float>("rate"), 2.0f);
  // Any JSON number: one beyond the 32-bit range is an infinity, for the speech clamp to bound.
  auto huge = take("tts_speak", json_args(R"({"text":"hi","rate":1e39})"), states);
  ASSERT_TRUE(huge.ok()) << huge.error();
  EXPECT_EQ(huge->args.optional<float>("rate"), std::numeric_limits<float>::infinity());
  // Unknown keys are ignored.
  auto extra = take("fm_list", json_args(R"({"path":"/tmp","other":[1]})"), states);
  ASSERT_TRUE(extra.ok()) << extra.error();
  EXPECT_EQ(extra->args.text("path"), "/tmp");
}

TEST(ArgumentDefaults, AskingWithTheWrongTypeIsAProgrammingError) {
  shell::StateRegistry states;
  auto taken = take("fm_list", json_args(R"({"path":"/"})"), states);
  ASSERT_TRUE(taken.ok());
  EXPECT_THROW((void)taken->args.get<bool>("path"), std::logic_error);
  EXPECT_THROW((void)taken->args.text("nope"), std::logic_error);
}

struct OrderCase {
  const char* command;
  const char* args;  // broken page arguments: the state error must still come first
  const char* field;
};

class StateBeforeArguments : public ::testing::TestWithParam<OrderCase> {};

TEST_P(StateBeforeArguments, AnUnregisteredStateIsRefusedFirst) {
  const auto& c = GetParam();
  shell::StateRegistry none;
  auto taken = take(c.command, json_args(c.args), none, /*caller_is_window=*/false);
  ASSERT_FALSE(taken.ok());
  EXPECT_THAT(taken.error(), StartsWith(std::string("state not managed for field `") + c.field +
                                        "` on command `" + c.command + "`"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, StateBeforeArguments,
    ::testing::Values(OrderCase{"sysmon_kill", R"({"pid":"x"})", "state"},
                      OrderCase{"pty_write", R"({})", "state"},
                      OrderCase{"yarvo_update_chunk", R"({"data":5})", "slot"},
                      // No family named a type for these states: nobody can have registered them.
                      OrderCase{"av_scan", R"({})", "state"}, OrderCase{"opt_startup", R"({})", "state"},
                      OrderCase{"yarvo_brevak_chunk", R"({})", "slot"},
                      // State first, then the calling window, then the page's arguments.
                      OrderCase{"yarvo_game_install", R"({})", "state"}),
    [](const auto& info) { return std::string(info.param.command); });

TEST(StateBeforeArguments, WithTheStateRegisteredTheArgumentsDecide) {
  shell::StateRegistry states;
  register_all_states(states);
  auto kill = take("sysmon_kill", json_args(R"({"pid":"x"})"), states);
  ASSERT_FALSE(kill.ok());
  EXPECT_THAT(kill.error(), StartsWith("invalid args `pid` for command `sysmon_kill`: "));

  auto good = take("sysmon_kill", json_args(R"({"pid":42})"), states);
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_NE(good->state, nullptr);
  EXPECT_EQ(good->args.get<std::uint32_t>("pid"), 42u);
  EXPECT_EQ(good->args.optional<bool>("tree"), std::nullopt);
}

TEST(StateBeforeArguments, AStatelessRowNeverAsksForOne) {
  shell::StateRegistry none;
  auto taken = take("sysmon_services", json_args("{}"), none);
  ASSERT_TRUE(taken.ok()) << taken.error();
  EXPECT_EQ(taken->state, nullptr);
}

TEST(CallingWindow, ComesAfterTheStateAndBeforeTheArguments) {
  shell::StateRegistry none;
  auto gate = take("yarvo_gate_open", json_args("{}"), none, /*caller_is_window=*/false);
  ASSERT_FALSE(gate.ok());
  EXPECT_EQ(gate.error(), kNotAWindowCaller);
  auto mint = take("yarvo_signin_mint", json_args("{}"), none, /*caller_is_window=*/false);
  ASSERT_FALSE(mint.ok());
  EXPECT_EQ(mint.error(), kNotAWindowCaller);
  // A row that does not need the window does not look.
  EXPECT_TRUE(take("yarvo_signin_forget", json_args("{}"), none, /*caller_is_window=*/false).ok());
}

TEST(Bindings, AMistakeInABindFileStopsStartUp) {
  EXPECT_DEATH(Bindings().bind("zelk_devtools", [](Invocation&) -> Result<Json> { return Json(); }),
               "no routed command `zelk_devtools`");
  EXPECT_DEATH(
      {
        Bindings b;
        b.bind("tts_stop", [](Invocation&) -> Result<Json> { return Json(); });
        b.bind("tts_stop", [](Invocation&) -> Result<Json> { return Json(); });
      },
      "bound twice");
}

}  // namespace
}  // namespace yarvo::router
