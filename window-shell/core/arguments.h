#pragma once

// Taking one named argument of a command call, with the one error form every
// command shares: "invalid args `<key>` for command `<name>`: <reason>".
//
//   auto path = arg_text(call, "path");      if (!path) return call.reply.reject(path.error());
//   auto limit = arg_opt_u32(call, "limit"); // missing or null: nullopt
//
// Whole numbers must be JSON integers inside the kind's range (2.0 is
// refused); numbers take any JSON number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "window-shell/core/call_args.h"

namespace yarvo::shell {

// The arguments of a call posted as JSON text, which must be one JSON value
// and nothing after it; else "the call's arguments are not valid JSON".
Result<CallArgs> args_from_json_text(std::string_view text);

// The kinds an argument can be taken as.
template <class T>
Result<T> take_arg(const CallArgs& args, std::string_view command, std::string_view key);
template <class T>
Result<std::optional<T>> take_optional_arg(const CallArgs& args, std::string_view command,
                                           std::string_view key);

// A call whose arguments are a byte body as a whole: the bytes, moved out of
// `args`; `refusal` when they are JSON.
Result<std::vector<std::uint8_t>> take_byte_body(CallArgs& args, std::string_view refusal);

// The same, for anything with `name` and `args` members (a CommandCall):
// arg<std::string>(call, "path"), opt_arg<std::uint32_t>(call, "limit").
// Json takes any value, null included (required: present).
template <class T, class Call>
Result<T> arg(const Call& c, std::string_view key) {
  return take_arg<T>(c.args, c.name, key);
}
template <class T, class Call>
Result<std::optional<T>> opt_arg(const Call& c, std::string_view key) {
  return take_optional_arg<T>(c.args, c.name, key);
}

}  // namespace yarvo::shell
