// The panel column of the command table: a row of one panel is refused by
// the router, with that panel's text, before its body runs anywhere else.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <tuple>
#include <utility>

#include "src/config/command_args.h"
#include "src/config/command_table.h"
#include "tests/unit/router_files/routed_calls.h"

namespace yarvo::router::testing {
namespace {

using config::PanelId;

constexpr const char* kOtherPanel = "https://service.test/app/simulation?standalone=1";

std::string address_of(const config::PanelSpec& panel) {
  return "https://service.test/" + std::string(panel.address_part) + "?standalone=1";
}

// A value of the right kind for every argument the row must be given.
Json arguments_for(const config::CommandSpec& spec) {
  Json args = Json::object();
  for (const config::ArgSpec& arg : spec.args) {
    if (arg.optional) continue;
    const std::string key(arg.key);
    switch (arg.kind) {
      case config::ArgKind::Text:
        args[key] = "x";
        break;
      case config::ArgKind::Bool:
        args[key] = true;
        break;
      case config::ArgKind::TextList:
        args[key] = Json::array({"x"});
        break;
      default:
        args[key] = 1;
        break;
    }
  }
  return args;
}

template <config::StateId>
struct StandInState {};

// A body for Row that counts its runs: it takes what the row has, a stand-in
// for its state and its arguments.
template <class Row>
auto counting_body(std::atomic<int>& runs) {
  using Args = typename Row::Args;
  using State = StandInState<Row::spec.state>;
  constexpr bool kState = Row::spec.state != config::StateId::None;
  constexpr bool kArgs = !Row::spec.args.empty();
  if constexpr (kState && kArgs) {
    return [&runs](State&, const Args&) -> Result<Json> {
      ++runs;
      return Json("ran");
    };
  } else if constexpr (kState) {
    return [&runs](State&) -> Result<Json> {
      ++runs;
      return Json("ran");
    };
  } else if constexpr (kArgs) {
    return [&runs](const Args&) -> Result<Json> {
      ++runs;
      return Json("ran");
    };
  } else {
    return [&runs]() -> Result<Json> {
      ++runs;
      return Json("ran");
    };
  }
}

// Every panel row bound to a body that counts its runs, for `address`, with
// a stand-in for each state they take.
class PanelRows {
 public:
  explicit PanelRows(const std::string& address) : calls_(make_router(address)) {
    calls_.states().manage<StandInState<config::StateId::Security>>();
    calls_.states().manage<StandInState<config::StateId::Optimizer>>();
    calls_.states().manage<StandInState<config::StateId::SystemMonitor>>();
    calls_.states().manage<StandInState<config::StateId::Terminal>>();
  }

  RoutedCalls& calls() { return calls_; }
  int runs() const { return runs_; }

 private:
  Router make_router(const std::string& address) {
    Bindings bindings;
    [&]<class... Row>(std::tuple<Row...>*) {
      const auto bind = [&]<class R>(R) {
        if constexpr (R::spec.panel != PanelId::Any) bindings.bind<R>(counting_body<R>(runs_), address);
      };
      (bind(Row{}), ...);
    }(static_cast<cmd::RoutedRows*>(nullptr));
    return Router(std::move(bindings));
  }

  std::atomic<int> runs_{0};
  RoutedCalls calls_;
};

TEST(PanelRows, ARowRunsInItsOwnPanelAndIsRefusedWithItsTextElsewhere) {
  for (const config::PanelSpec& panel : config::kPanels) {
    SCOPED_TRACE(panel.name);
    PanelRows own(address_of(panel));
    PanelRows other(kOtherPanel);
    int rows = 0;
    for (const config::CommandSpec& spec : config::kCommands) {
      if (!spec.routed || spec.panel != panel.id) continue;
      ++rows;
      EXPECT_EQ(own.calls().value_of(std::string(spec.name), arguments_for(spec)), "ran") << spec.name;
      EXPECT_EQ(other.calls().error_of(std::string(spec.name), arguments_for(spec)), panel.refusal)
          << spec.name;
    }
    EXPECT_GT(rows, 0);
    EXPECT_EQ(own.runs(), rows);
    EXPECT_EQ(other.runs(), 0) << "a body ran outside its panel";
  }
}

}  // namespace
}  // namespace yarvo::router::testing
