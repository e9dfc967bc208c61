/*
 * Checks one call against its row of the command table and collects what the row needs: the state,
 * then the page arguments stored under their keys. take_call_inputs sets the order, take_page_arg
 * picks the C++ type from the argument's kind, and take_as applies the rules for absent values.
 * The first failure is returned at once, so a caller gets either complete inputs or one error
 * text.
 */
#include "src/router/take_inputs.h"

#include <type_traits>

#include "window-shell/arguments.h"

namespace yarvo::router {
namespace {

using config::ArgKind;

template <class T>
Result<ArgValue> take_as(const config::ArgSpec& arg, const shell::CallArgs& args, std::string_view command) {
  if (!arg.optional) {
    T value = YARVO_TRY(shell::take_arg<T>(args, command, arg.key));
    return ArgValue(std::move(value));
  }
  std::optional<T> value = YARVO_TRY(shell::take_optional_arg<T>(args, command, arg.key));
  if (value.has_value()) return ArgValue(std::move(*value));
  // An absent optional U16 with default 5 yields a std::uint16_t 5; without a default it yields
  // std::monostate. For text and lists this branch is not compiled, so a default given for them
  // has no effect.
  if constexpr (std::is_arithmetic_v<T>) {
    if (arg.default_value) return ArgValue(static_cast<T>(*arg.default_value));
  }
  return ArgValue(std::monostate{});
}

}  // namespace

Result<ArgValue> take_page_arg(const config::ArgSpec& arg, const shell::CallArgs& args,
                               std::string_view command) {
  switch (arg.kind) {
    case ArgKind::Text:
      return take_as<std::string>(arg, args, command);
    case ArgKind::Number:
      return take_as<double>(arg, args, command);
    case ArgKind::Float32:
      return take_as<float>(arg, args, command);
    case ArgKind::U16:
      return take_as<std::uint16_t>(arg, args, command);
    case ArgKind::U32:
      return take_as<std::uint32_t>(arg, args, command);
    case ArgKind::U64:
      return take_as<std::uint64_t>(arg, args, command);
    case ArgKind::Bool:
      return take_as<bool>(arg, args, command);
    case ArgKind::TextList:
      return take_as<std::vector<std::string>>(arg, args, command);
  }
  // Reached only by a value outside the kinds above, since each case returns.
  return Err{std::string("unknown argument kind")};
}

Result<CallInputs> take_call_inputs(const config::CommandSpec& spec, const Bindings& bindings,
                                    const shell::CallArgs& args, const shell::StateRegistry& states,
                                    bool caller_is_window) {
  CallInputs inputs;
  if (spec.state != config::StateId::None) {
    const config::StateSpec& state = config::state_spec(spec.state);
    const StateLookup* lookup = bindings.state_lookup(spec.state);
    // No family named a type for it, so nobody can have registered it.
    if (lookup == nullptr) return Err{shell::StateRegistry::not_managed_text(state.field, spec.name)};
    inputs.state = YARVO_TRY((*lookup)(states, state.field, spec.name));
  }
  // Tested after the state and before the arguments, so a call failing on several counts reports
  // the earliest.
  if (spec.needs_window && !caller_is_window) return Err{std::string(kNotAWindowCaller)};
  for (const config::ArgSpec& arg : spec.args) {
    ArgValue value = YARVO_TRY(take_page_arg(arg, args, spec.name));
    inputs.args.put(arg.key, std::move(value));
  }
  return inputs;
}

}  // namespace yarvo::router
