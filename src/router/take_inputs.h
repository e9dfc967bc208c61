#pragma once

// The part of routing that needs no window: the state and the page
// arguments of one call, in the order the command table gives, taken into
// the row's own types (src/config/command_args.h).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "src/config/command_args.h"
#include "src/config/command_table.h"
#include "support/result.h"
#include "window-shell/core/arguments.h"
#include "window-shell/core/call_args.h"
#include "window-shell/core/state_registry.h"

namespace yarvo::router {

// The text for a caller that is not a window's own web view.
inline constexpr std::string_view kNotAWindowCaller = "the calling webview is not a window's own webview";

// The state type of a row that takes none.
struct NoState {};

// What a row's body is given: its state (empty for NoState) and its page
// arguments.
template <class Row, class State>
struct RowInputs {
  std::shared_ptr<State> state;
  typename Row::Args args;
};

namespace detail {

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class Member>
struct FieldOf;
template <class T, class Struct>
struct FieldOf<T Struct::*> {
  using type = T;
};
template <class Row, std::size_t I>
using FieldType = typename FieldOf<std::remove_cvref_t<decltype(std::get<I>(Row::fields))>>::type;

template <class T>
struct ValueOf {
  using type = T;
};
template <class T>
struct ValueOf<std::optional<T>> {
  using type = T;
};

// Whether a field of type Field is how an argument of `arg` is taken: its
// kind's C++ type, in a std::optional exactly when it may be absent.
template <class Field>
constexpr bool field_fits(const config::ArgSpec& arg) {
  using Value = typename ValueOf<Field>::type;
  if (kIsOptional<Field> != (arg.optional && !arg.default_value)) return false;
  switch (arg.kind) {
    case config::ArgKind::Text:
      return std::is_same_v<Value, std::string>;
    case config::ArgKind::Number:
      return std::is_same_v<Value, double>;
    case config::ArgKind::Float32:
      return std::is_same_v<Value, float>;
    case config::ArgKind::U16:
      return std::is_same_v<Value, std::uint16_t>;
    case config::ArgKind::U32:
      return std::is_same_v<Value, std::uint32_t>;
    case config::ArgKind::U64:
      return std::is_same_v<Value, std::uint64_t>;
    case config::ArgKind::Bool:
      return std::is_same_v<Value, bool>;
    case config::ArgKind::TextList:
      return std::is_same_v<Value, std::vector<std::string>>;
  }
  return false;
}

template <class Row>
constexpr std::size_t kFieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(Row::fields)>>;

template <class Row>
constexpr bool fields_fit() {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return Row::spec.args.size() == sizeof...(I) && (field_fits<FieldType<Row, I>>(Row::spec.args[I]) && ...);
  }
  (std::make_index_sequence<kFieldCount<Row>>{});
}

// One argument into its field; a default fills a plain field when the key
// was missing or null.
template <class Field>
Result<Unit> take_field(Field& field, const config::ArgSpec& arg, const shell::CallArgs& args,
                        std::string_view command) {
  if constexpr (kIsOptional<Field>) {
    field = YARVO_TRY(shell::take_optional_arg<typename Field::value_type>(args, command, arg.key));
  } else {
    if constexpr (std::is_arithmetic_v<Field>) {
      if (arg.optional) {
        const std::optional<Field> taken = YARVO_TRY(shell::take_optional_arg<Field>(args, command, arg.key));
        field = taken ? *taken : static_cast<Field>(*arg.default_value);
        return Unit{};
      }
    }
    field = YARVO_TRY(shell::take_arg<Field>(args, command, arg.key));
  }
  return Unit{};
}

}  // namespace detail

// The page arguments of Row, each by its kind in table order; the first that
// fails gives the error.
template <class Row>
Result<typename Row::Args> take_args(const shell::CallArgs& args) {
  static_assert(detail::fields_fit<Row>(),
                "the row's fields do not match its arguments in the command table");
  typename Row::Args taken{};
  Result<Unit> step = Unit{};
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((step = detail::take_field(taken.*std::get<I>(Row::fields), Row::spec.args[I], args, Row::name),
            step.ok()) &&
           ...);
  }
  (std::make_index_sequence<detail::kFieldCount<Row>>{});
  if (!step) return Err{std::move(step).error()};
  return taken;
}

// First the state (when the row takes one), then the calling window (when
// the row needs it), then each page argument in table order; the first that
// fails gives the error that rejects the call.
template <class Row, class State = NoState>
Result<RowInputs<Row, State>> take_row_inputs(const shell::CallArgs& args, const shell::StateRegistry& states,
                                              bool caller_is_window) {
  constexpr bool kTakesState = Row::spec.state != config::StateId::None;
  static_assert(kTakesState != std::is_same_v<State, NoState>,
                "a row takes a state exactly when the table says so");
  RowInputs<Row, State> inputs;
  if constexpr (kTakesState) {
    inputs.state = YARVO_TRY(states.state<State>(config::state_spec(Row::spec.state).field, Row::name));
  }
  if (Row::spec.needs_window && !caller_is_window) return Err{std::string(kNotAWindowCaller)};
  inputs.args = YARVO_TRY(take_args<Row>(args));
  return inputs;
}

}  // namespace yarvo::router
