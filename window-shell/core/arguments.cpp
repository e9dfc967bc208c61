/*
 * Reads typed command arguments out of a call's JSON body, with errors that name the command and
 * the key. lookup finds the value, the convert specialisation for the type checks and reads it,
 * and take_arg or take_optional_arg wraps what convert reports. Text is not coerced: a number
 * inside a string is a mismatch. Byte bodies go through take_byte_body instead.
 */
#include "window-shell/core/arguments.h"

#include <limits>

namespace yarvo::shell {
namespace {

// With command open and key path, a missing key reads: invalid args `path` for command `open`:
// command open missing required key path.
std::string wrap(std::string_view command, std::string_view key, const std::string& reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + reason;
}

// How the reader names a JSON value it did not expect, e.g. string "1".
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // The replace handler substitutes invalid UTF-8; the default one would throw while an error
      // is being put together.
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

std::string mismatch(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

template <class T>
Result<T> whole_number(const Json& value, const char* expected) {
  // True for signed and unsigned integers alike but false for any float, so 1.0 held as a float is
  // refused although it has no fraction.
  if (!value.is_number_integer()) return Err{mismatch(value, expected)};
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > std::numeric_limits<T>::max())
      return Err{"invalid value: " + describe(value) + ", expected " + expected};
    return static_cast<T>(n);
  }
  const auto n = value.get<std::int64_t>();
  // The sign is tested before the cast: -1 would become 18446744073709551615, which passes the
  // upper bound of a 64-bit T. For a 16-bit T, 70000 fails the second test.
  if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max()) {
    return Err{"invalid value: " + describe(value) + ", expected " + expected};
  }
  return static_cast<T>(n);
}

// There is no general body: a new argument type needs a specialisation here and a YARVO_ARG_KIND
// line at the end, or its callers fail to link.
template <class T>
Result<T> convert(const Json& value);

template <>
Result<std::string> convert(const Json& value) {
  if (!value.is_string()) return Err{mismatch(value, "a string")};
  return value.get<std::string>();
}
template <>
Result<double> convert(const Json& value) {
  if (!value.is_number()) return Err{mismatch(value, "a number")};
  // Integers are accepted too; beyond 2^53 they may be rounded.
  return value.get<double>();
}
// IEEE 754 narrowing: a number beyond the 32-bit range becomes an infinity,
// which the command's own bounds then clamp.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);
template <>
Result<float> convert(const Json& value) {
  if (!value.is_number()) return Err{mismatch(value, "a 32-bit number")};
  return static_cast<float>(value.get<double>());
}
template <>
Result<std::uint16_t> convert(const Json& value) {
  return whole_number<std::uint16_t>(value, "a whole number from 0 to 65535");
}
template <>
Result<std::uint32_t> convert(const Json& value) {
  return whole_number<std::uint32_t>(value, "a whole number from 0 to 4294967295");
}
template <>
Result<std::uint64_t> convert(const Json& value) {
  return whole_number<std::uint64_t>(value, "a whole number from 0 to 18446744073709551615");
}
template <>
Result<bool> convert(const Json& value) {
  if (!value.is_boolean()) return Err{mismatch(value, "a boolean")};
  return value.get<bool>();
}
template <>
Result<std::vector<std::string>> convert(const Json& value) {
  if (!value.is_array()) return Err{mismatch(value, "a sequence of strings")};
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const Json& item : value) {
    // One wrong item fails the whole list, and the message describes that item without its index.
    if (!item.is_string()) return Err{mismatch(item, "a string")};
    out.push_back(item.get<std::string>());
  }
  return out;
}
template <>
Result<Json> convert(const Json& value) {
  // Any JSON value passes, null included, and the caller gets its own copy.
  return value;
}

// The value under `key`, nothing when it is missing; an error for a bytes body.
Result<const Json*> lookup(const CallArgs& args, std::string_view command, std::string_view key) {
  // A byte body has no keys to search, so even an optional argument is an error here rather than
  // absent.
  if (args.is_bytes()) {
    return Err{wrap(command, key,
                    "command " + std::string(command) + " expected a value for key " + std::string(key) +
                        " but the IPC call used a bytes payload")};
  }
  const Json& body = args.json();
  // A body that is not an object, such as null or an array, counts as having no keys. A pointer
  // returned below points into args and must not outlive it.
  if (!body.is_object()) return static_cast<const Json*>(nullptr);
  const auto found = body.find(key);
  return found == body.end() ? nullptr : &*found;
}

}  // namespace

template <class T>
Result<T> take_arg(const CallArgs& args, std::string_view command, std::string_view key) {
  const Json* found = YARVO_TRY(lookup(args, command, key));
  if (found == nullptr) {
    return Err{
        wrap(command, key, "command " + std::string(command) + " missing required key " + std::string(key))};
  }
  // A key present with null gets this far and fails for every type but Json, whereas
  // take_optional_arg treats null as absent.
  auto value = convert<T>(*found);
  if (!value) return Err{wrap(command, key, value.error())};
  return std::move(value).value();
}

template <class T>
Result<std::optional<T>> take_optional_arg(const CallArgs& args, std::string_view command,
                                           std::string_view key) {
  const Json* found = YARVO_TRY(lookup(args, command, key));
  if (found == nullptr || found->is_null()) return std::optional<T>{};
  auto value = convert<T>(*found);
  if (!value) return Err{wrap(command, key, value.error())};
  return std::optional<T>(std::move(value).value());
}

Result<std::vector<std::uint8_t>> take_byte_body(CallArgs& args, std::string_view refusal) {
  if (!args.is_bytes()) return Err{std::string(refusal)};
  // The bytes are moved out, not copied, so they can be taken only once from the same args.
  return std::move(std::get<1>(args.body));
}

Result<CallArgs> args_from_json_text(std::string_view text) {
  Json args = parse_json_text(text);
  // Only the syntax is judged here: valid JSON that is not an object is accepted, and lookup later
  // finds no keys in it.
  if (args.is_discarded()) return Err{std::string("the call's arguments are not valid JSON")};
  return CallArgs{std::move(args)};
}

// T is a type, which parentheses would not leave one.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define YARVO_ARG_KIND(T)                                                              \
  template Result<T> take_arg<T>(const CallArgs&, std::string_view, std::string_view); \
  template Result<std::optional<T>> take_optional_arg<T>(const CallArgs&, std::string_view, std::string_view);
// NOLINTEND(bugprone-macro-parentheses)
YARVO_ARG_KIND(std::string)
YARVO_ARG_KIND(double)
YARVO_ARG_KIND(float)
YARVO_ARG_KIND(std::uint16_t)
YARVO_ARG_KIND(std::uint32_t)
YARVO_ARG_KIND(std::uint64_t)
YARVO_ARG_KIND(bool)
YARVO_ARG_KIND(std::vector<std::string>)
YARVO_ARG_KIND(Json)
#undef YARVO_ARG_KIND

}  // namespace yarvo::shell
