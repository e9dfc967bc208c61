#pragma once

// What a row's body takes, read from its parameters, in this order:
//
//   State&                     when the row takes a state (the type under
//                              which the setup hook registers it);
//   shell::CommandCall&        when the body needs the call itself (its
//                              window, application or reply); optional;
//   const cmd::<Row>Args&      when the row has page arguments (or by value).
//
// A body of any other shape does not compile. Bodies are plain lambdas or
// functions: a generic lambda has no parameters to read.

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "src/config/command_table.h"
#include "src/router/take_inputs.h"
#include "window-shell/engine/application.h"

namespace yarvo::router::detail {

template <class F>
struct Params : Params<decltype(&F::operator())> {};
template <class C, class R, class... P>
struct Params<R (C::*)(P...) const> {
  using type = std::tuple<P...>;
};
template <class R, class... P>
struct Params<R (*)(P...)> {
  using type = std::tuple<P...>;
};

// The I-th parameter, or void past the last.
template <std::size_t I, class List, class = void>
struct ParamAt {
  using type = void;
};
template <std::size_t I, class... P>
struct ParamAt<I, std::tuple<P...>, std::enable_if_t<(I < sizeof...(P))>> {
  using type = std::tuple_element_t<I, std::tuple<P...>>;
};

template <class Row, class Body>
struct BodyShape {
  using List = typename Params<std::decay_t<Body>>::type;
  template <std::size_t I>
  using At = typename ParamAt<I, List>::type;

  static constexpr bool kTakesState = Row::spec.state != config::StateId::None;
  static constexpr std::size_t kCallAt = kTakesState ? 1 : 0;
  static constexpr bool kTakesCall = std::is_same_v<std::remove_cvref_t<At<kCallAt>>, shell::CommandCall>;
  static constexpr std::size_t kArgsAt = kCallAt + (kTakesCall ? 1 : 0);
  static constexpr bool kHasArgs = !Row::spec.args.empty();

  static_assert(!kTakesState ||
                    (std::is_lvalue_reference_v<At<0>> && !std::is_const_v<std::remove_reference_t<At<0>>>),
                "a row with a state takes it first, as State&");
  static_assert(!kTakesCall || std::is_lvalue_reference_v<At<kCallAt>>,
                "the call is taken as shell::CommandCall&");
  static_assert(!kHasArgs || std::is_same_v<std::remove_cvref_t<At<kArgsAt>>, typename Row::Args>,
                "a row with page arguments takes its own cmd::<Row>Args after the state and the call");
  static_assert(
      std::tuple_size_v<List> == kArgsAt + (kHasArgs ? 1 : 0),
      "a body takes its row's state, the call and its row's arguments, in that order, and nothing else");

  using State = std::conditional_t<kTakesState, std::remove_reference_t<At<0>>, NoState>;

  static auto invoke(const Body& body, RowInputs<Row, State>& inputs, shell::CommandCall& call) {
    auto state = [&] {
      if constexpr (kTakesState) {
        return std::tie(*inputs.state);
      } else {
        return std::tuple<>{};
      }
    }();
    auto with_call = [&] {
      if constexpr (kTakesCall) {
        return std::tie(call);
      } else {
        return std::tuple<>{};
      }
    }();
    auto args = [&] {
      if constexpr (kHasArgs) {
        return std::forward_as_tuple(std::move(inputs.args));
      } else {
        return std::tuple<>{};
      }
    }();
    return std::apply(body, std::tuple_cat(state, with_call, std::move(args)));
  }
};

}  // namespace yarvo::router::detail
