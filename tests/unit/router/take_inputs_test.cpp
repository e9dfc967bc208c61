#include "src/router/take_inputs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "src/router/bindings.h"
#include "support/guarded.h"

namespace yarvo::router {
namespace {

using config::StateId;
using ::testing::StartsWith;

// A stand-in for the type under which the setup hook registers a state;
// which of them is registered is up to each case, as the setup hook decides
// per panel.
template <StateId>
struct StandIn {};

template <class Row>
using StateOf =
    std::conditional_t<Row::spec.state == StateId::None, NoState, Guarded<StandIn<Row::spec.state>>>;

template <class Row>
Result<RowInputs<Row, StateOf<Row>>> take(const shell::CallArgs& args, const shell::StateRegistry& states,
                                          bool caller_is_window = true) {
  return take_row_inputs<Row, StateOf<Row>>(args, states, caller_is_window);
}

// The error a row's inputs give, for tables of rows.
using TakeError = std::optional<std::string> (*)(const shell::CallArgs&, const shell::StateRegistry&, bool);
template <class Row>
std::optional<std::string> error_of(const shell::CallArgs& args, const shell::StateRegistry& states,
                                    bool caller_is_window) {
  auto taken = take<Row>(args, states, caller_is_window);
  if (taken) return std::nullopt;
  return taken.error();
}

shell::CallArgs json_args(const char* text) { return shell::CallArgs{Json::parse(text)}; }

void register_all_states(shell::StateRegistry& states) {
  states.manage<Guarded<StandIn<StateId::Terminal>>>();
  states.manage<Guarded<StandIn<StateId::UpdateDownload>>>();
  states.manage<Guarded<StandIn<StateId::SystemMonitor>>>();
}

struct ArgErrorCase {
  std::string_view command;
  TakeError take;
  const char* args;
  std::string expected_prefix;  // the whole text when `exact`
  bool exact;
};

template <class Row>
ArgErrorCase arg_error(const char* args, std::string expected_prefix, bool exact) {
  return ArgErrorCase{Row::name, &error_of<Row>, args, std::move(expected_prefix), exact};
}

class ArgumentErrors : public ::testing::TestWithParam<ArgErrorCase> {};

TEST_P(ArgumentErrors, RejectWithTheRouterText) {
  const auto& c = GetParam();
  shell::StateRegistry states;
  register_all_states(states);
  const std::optional<std::string> error = c.take(json_args(c.args), states, true);
  ASSERT_TRUE(error.has_value());
  if (c.exact) {
    EXPECT_EQ(*error, c.expected_prefix);
  } else {
    EXPECT_THAT(*error, StartsWith(c.expected_prefix));
    EXPECT_GT(error->size(), c.expected_prefix.size()) << "a reason follows the prefix";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentErrors,
    ::testing::Values(
        arg_error<cmd::PtyWrite>(
            R"({"data":"x"})",
            "invalid args `id` for command `pty_write`: command pty_write missing required key id", true),
        arg_error<cmd::PtyWrite>(R"({"id":4294967296,"data":"x"})",
                                 "invalid args `id` for command `pty_write`: ", false),
        arg_error<cmd::PtyWrite>(R"({"id":"1","data":"x"})",
                                 "invalid args `id` for command `pty_write`: ", false),
        arg_error<cmd::PtyWrite>(R"({"id":-1,"data":"x"})",
                                 "invalid args `id` for command `pty_write`: ", false),
        arg_error<cmd::PtyResize>(R"({"id":1,"cols":65536,"rows":1})",
                                  "invalid args `cols` for command `pty_resize`: ", false),
        // A float is not a whole number even when it has no fraction.
        arg_error<cmd::FmSearch>(R"({"root":"/","query":"q","limit":2.0})",
                                 "invalid args `limit` for command `fm_search`: ", false),
        // Required and null is a type error, not "missing".
        arg_error<cmd::FmList>(R"({"path":null})", "invalid args `path` for command `fm_list`: ", false),
        arg_error<cmd::FmTrash>(R"({"paths":["a",1]})",
                                "invalid args `paths` for command `fm_trash`: ", false),
        arg_error<cmd::SysmonKill>(R"({"pid":1,"tree":1})",
                                   "invalid args `tree` for command `sysmon_kill`: ", false),
        // The first argument of the table's order that fails is the one named.
        arg_error<cmd::FmRename>(
            R"({})",
            "invalid args `path` for command `fm_rename`: command fm_rename missing required key path", true),
        arg_error<cmd::FmRename>(R"({"path":"/a","name":7})",
                                 "invalid args `name` for command `fm_rename`: ", false)),
    [](const auto& info) { return std::string(info.param.command) + "_" + std::to_string(info.index); });

TEST(ArgumentErrors, ByteBodyNamesTheFirstKey) {
  shell::StateRegistry states;
  shell::CallArgs bytes{std::vector<std::uint8_t>{1, 2, 3}};
  auto taken = take<cmd::TtsSpeak>(bytes, states);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(
      taken.error(),
      "invalid args `text` for command `tts_speak`: command tts_speak expected a value for key text but "
      "the IPC call used a bytes payload");
  // A command without page arguments does not care what the body was.
  EXPECT_TRUE(take<cmd::TtsStop>(bytes, states).ok());
}

TEST(ArgumentDefaults, OptionalArgumentsAreAbsentOrTakeTheirDefault) {
  shell::StateRegistry states;
  for (const char* args : {R"({"root":"/","query":"q"})", R"({"root":"/","query":"q","limit":null})"}) {
    auto taken = take<cmd::FmSearch>(json_args(args), states);
    ASSERT_TRUE(taken.ok()) << taken.error();
    EXPECT_EQ(taken->args.limit, 500u) << args;
  }
  auto speak = take<cmd::TtsSpeak>(json_args(R"({"text":"hi","lang":null})"), states);
  ASSERT_TRUE(speak.ok()) << speak.error();
  EXPECT_EQ(speak->args.lang, std::nullopt);
  EXPECT_EQ(speak->args.rate, 1.0f);
  // An integer is a number.
  auto fast = take<cmd::TtsSpeak>(json_args(R"({"text":"hi","rate":2})"), states);
  ASSERT_TRUE(fast.ok()) << fast.error();
  EXPECT_EQ(fast->args.rate, 2.0f);
  // Any JSON number: one beyond the 32-bit range is an infinity, for the speech clamp to bound.
  auto huge = take<cmd::TtsSpeak>(json_args(R"({"text":"hi","rate":1e39})"), states);
  ASSERT_TRUE(huge.ok()) << huge.error();
  EXPECT_EQ(huge->args.rate, std::numeric_limits<float>::infinity());
  // Unknown keys are ignored.
  auto extra = take<cmd::FmList>(json_args(R"({"path":"/tmp","other":[1]})"), states);
  ASSERT_TRUE(extra.ok()) << extra.error();
  EXPECT_EQ(extra->args.path, "/tmp");
}

// What was a run-time error of a body (a key its row does not have, a type
// other than the key's kind) does not compile now: the fields are the row's
// arguments, typed by their kinds, and a name the router does not route has
// no row to bind.
template <class Args>
concept HasLimit = requires(const Args& args) {
  args.limit;
};
static_assert(HasLimit<cmd::FmSearchArgs> && !HasLimit<cmd::FmListArgs>);
static_assert(std::is_same_v<decltype(cmd::FmListArgs::path), std::string>);
static_assert(std::is_same_v<decltype(cmd::FmSearchArgs::limit), std::uint64_t>);
static_assert(std::is_same_v<decltype(cmd::SysmonKillArgs::tree), std::optional<bool>>);
static_assert(std::is_same_v<decltype(cmd::TtsSpeakArgs::rate), float>);
static_assert(std::is_same_v<decltype(cmd::FmCopyArgs::sources), std::vector<std::string>>);

template <class... Row>
constexpr bool routed_row_named(std::string_view name, std::tuple<Row...>*) {
  return ((Row::name == name) || ...);
}
static_assert(routed_row_named("tts_stop", static_cast<cmd::RoutedRows*>(nullptr)));
static_assert(!routed_row_named("zelk_devtools", static_cast<cmd::RoutedRows*>(nullptr)));
static_assert(std::tuple_size_v<cmd::RoutedRows> == config::kRoutedCommandCount);

struct OrderCase {
  std::string_view command;
  TakeError take;
  const char* args;  // broken page arguments: the state error must still come first
  const char* field;
};

template <class Row>
OrderCase order_case(const char* args, const char* field) {
  return OrderCase{Row::name, &error_of<Row>, args, field};
}

class StateBeforeArguments : public ::testing::TestWithParam<OrderCase> {};

TEST_P(StateBeforeArguments, AnUnregisteredStateIsRefusedFirst) {
  const auto& c = GetParam();
  shell::StateRegistry none;
  const std::optional<std::string> error = c.take(json_args(c.args), none, /*caller_is_window=*/false);
  ASSERT_TRUE(error.has_value());
  EXPECT_THAT(*error, StartsWith(std::string("state not managed for field `") + c.field + "` on command `" +
                                 std::string(c.command) + "`"));
}

INSTANTIATE_TEST_SUITE_P(Table, StateBeforeArguments,
                         ::testing::Values(order_case<cmd::SysmonKill>(R"({"pid":"x"})", "state"),
                                           order_case<cmd::PtyWrite>(R"({})", "state"),
                                           order_case<cmd::YarvoUpdateChunk>(R"({"data":5})", "slot"),
                                           // The setup hook never registers these states.
                                           order_case<cmd::AvScan>(R"({})", "state"),
                                           order_case<cmd::OptStartup>(R"({})", "state"),
                                           order_case<cmd::YarvoBrevakChunk>(R"({})", "slot"),
                                           // State first, then the calling window, then the page's arguments.
                                           order_case<cmd::YarvoGameInstall>(R"({})", "state")),
                         [](const auto& info) { return std::string(info.param.command); });

TEST(StateBeforeArguments, WithTheStateRegisteredTheArgumentsDecide) {
  shell::StateRegistry states;
  register_all_states(states);
  auto kill = take<cmd::SysmonKill>(json_args(R"({"pid":"x"})"), states);
  ASSERT_FALSE(kill.ok());
  EXPECT_THAT(kill.error(), StartsWith("invalid args `pid` for command `sysmon_kill`: "));

  auto good = take<cmd::SysmonKill>(json_args(R"({"pid":42})"), states);
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_NE(good->state, nullptr);
  EXPECT_EQ(good->args.pid, 42u);
  EXPECT_EQ(good->args.tree, std::nullopt);
}

TEST(StateBeforeArguments, AStatelessRowNeverAsksForOne) {
  shell::StateRegistry none;
  auto taken = take<cmd::SysmonServices>(json_args("{}"), none);
  ASSERT_TRUE(taken.ok()) << taken.error();
  EXPECT_EQ(taken->state, nullptr);
}

TEST(CallingWindow, ComesAfterTheStateAndBeforeTheArguments) {
  shell::StateRegistry none;
  auto gate = take<cmd::YarvoGateOpen>(json_args("{}"), none, /*caller_is_window=*/false);
  ASSERT_FALSE(gate.ok());
  EXPECT_EQ(gate.error(), kNotAWindowCaller);
  auto mint = take<cmd::YarvoSigninMint>(json_args("{}"), none, /*caller_is_window=*/false);
  ASSERT_FALSE(mint.ok());
  EXPECT_EQ(mint.error(), kNotAWindowCaller);
  // A row that does not need the window does not look.
  EXPECT_TRUE(take<cmd::YarvoSigninForget>(json_args("{}"), none, /*caller_is_window=*/false).ok());
}

TEST(Bindings, AMistakeInABindFileStopsStartUp) {
  EXPECT_DEATH(
      {
        Bindings b;
        b.bind<cmd::TtsStop>([]() -> Result<Json> { return Json(); });
        b.bind<cmd::TtsStop>([]() -> Result<Json> { return Json(); });
      },
      "command `tts_stop` bound twice");
  // The rows of one state take it by one type, the one the setup hook registers.
  EXPECT_DEATH(
      {
        Bindings b;
        b.bind<cmd::PtyKill>([](Guarded<StandIn<StateId::Terminal>>&,
                                const cmd::PtyKillArgs&) -> Result<Json> { return Json(); });
        b.bind<cmd::PtyWrite>([](Guarded<StandIn<StateId::Security>>&,
                                 const cmd::PtyWriteArgs&) -> Result<Json> { return Json(); });
      },
      "state `terminal` named by two types");
}

}  // namespace
}  // namespace yarvo::router
