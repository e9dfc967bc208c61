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
#include "window-shell/call_args.h"

namespace yarvo::shell {

// The kinds an argument can be taken as.
template <class T>
Result<T> take_arg(const CallArgs& args, std::string_view command, std::string_view key);
template <class T>
Result<std::optional<T>> take_optional_arg(const CallArgs& args, std::string_view command,
                                           std::string_view key);

// The same, for anything with `name` and `args` members (a CommandCall).
template <class Call>
Result<std::string> arg_text(const Call& c, std::string_view key) {
  return take_arg<std::string>(c.args, c.name, key);
}
template <class Call>
Result<std::optional<std::string>> arg_opt_text(const Call& c, std::string_view key) {
  return take_optional_arg<std::string>(c.args, c.name, key);
}
template <class Call>
Result<double> arg_f64(const Call& c, std::string_view key) {
  return take_arg<double>(c.args, c.name, key);
}
template <class Call>
Result<std::optional<double>> arg_opt_f64(const Call& c, std::string_view key) {
  return take_optional_arg<double>(c.args, c.name, key);
}
template <class Call>
Result<float> arg_f32(const Call& c, std::string_view key) {
  return take_arg<float>(c.args, c.name, key);
}
template <class Call>
Result<std::optional<float>> arg_opt_f32(const Call& c, std::string_view key) {
  return take_optional_arg<float>(c.args, c.name, key);
}
template <class Call>
Result<std::uint16_t> arg_u16(const Call& c, std::string_view key) {
  return take_arg<std::uint16_t>(c.args, c.name, key);
}
template <class Call>
Result<std::optional<std::uint16_t>> arg_opt_u16(const Call& c, std::string_view key) {
  return take_optional_arg<std::uint16_t>(c.args, c.name, key);
}
template <class Call>
Result<std::uint32_t> arg_u32(const Call& c, std::string_view key) {
  return take_arg<std::uint32_t>(c.args, c.name, key);
}
template <class Call>
Result<std::optional<std::uint32_t>> arg_opt_u32(const Call& c, std::string_view key) {
  return take_optional_arg<std::uint32_t>(c.args, c.name, key);
}
template <class Call>
Result<std::uint64_t> arg_u64(const Call& c, std::string_view key) {
  return take_arg<std::uint64_t>(c.args, c.name, key);
}
template <class Call>
Result<std::optional<std::uint64_t>> arg_opt_u64(const Call& c, std::string_view key) {
  return take_optional_arg<std::uint64_t>(c.args, c.name, key);
}
template <class Call>
Result<bool> arg_bool(const Call& c, std::string_view key) {
  return take_arg<bool>(c.args, c.name, key);
}
template <class Call>
Result<std::optional<bool>> arg_opt_bool(const Call& c, std::string_view key) {
  return take_optional_arg<bool>(c.args, c.name, key);
}
template <class Call>
Result<std::vector<std::string>> arg_texts(const Call& c, std::string_view key) {
  return take_arg<std::vector<std::string>>(c.args, c.name, key);
}
template <class Call>
Result<std::optional<std::vector<std::string>>> arg_opt_texts(const Call& c, std::string_view key) {
  return take_optional_arg<std::vector<std::string>>(c.args, c.name, key);
}
// Any JSON value (required: present and not null).
template <class Call>
Result<Json> arg_json(const Call& c, std::string_view key) {
  return take_arg<Json>(c.args, c.name, key);
}
template <class Call>
Result<std::optional<Json>> arg_opt_json(const Call& c, std::string_view key) {
  return take_optional_arg<Json>(c.args, c.name, key);
}

}  // namespace yarvo::shell
