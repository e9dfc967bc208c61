/*
 * Turns live JavaScript values into Json by walking them recursively. convert does the walk, hands
 * strings to jsc_text and numbers to number_json, and an error at any depth ends the whole
 * conversion. Engine objects met on the way sit in autoptrs, so the early returns release them
 * too.
 */
#include "window-shell/bridge/jsc_value.h"

#include <cmath>
#include <cstring>

namespace yarvo::shell {
namespace {

constexpr int kMaxDepth = 128;

Json number_json(double n) {
  if (!std::isfinite(n)) return nullptr;
  // JSON.stringify writes integral values below 1e21 without a fraction, so
  // the reader on the other side would have seen an integer.
  if (std::trunc(n) == n && std::fabs(n) < 1e21) {
    // The upper bound, 2^63, is exclusive because casting a double from outside the target's range
    // is undefined. 2^63 itself thus falls to the unsigned line, and 1e20, whole but above 2^64,
    // stays a double.
    if (n >= -9223372036854775808.0 && n < 9223372036854775808.0) return static_cast<std::int64_t>(n);
    if (n >= 0 && n < 18446744073709551616.0) return static_cast<std::uint64_t>(n);
  }
  return n;
}

bool skipped_member(JSCValue* value) { return jsc_value_is_undefined(value) || jsc_value_is_function(value); }

Result<Json> convert(JSCValue* value, int depth) {
  // This also ends the walk of an object that contains itself, which would otherwise recurse until
  // the stack ran out.
  if (depth > kMaxDepth) return Err{std::string("arguments nest too deeply")};
  if (jsc_value_is_string(value)) return Json(jsc_text(value));
  if (jsc_value_is_number(value)) return number_json(jsc_value_to_double(value));
  if (jsc_value_is_boolean(value)) return Json(jsc_value_to_boolean(value) != FALSE);
  // In an array an undefined item or a function becomes null, so later items keep their index; as
  // object members both are skipped below.
  if (jsc_value_is_null(value) || jsc_value_is_undefined(value) || jsc_value_is_function(value))
    return Json(nullptr);
  // Arrays are objects to the engine too, so this test has to come before the object one.
  if (jsc_value_is_array(value)) {
    g_autoptr(JSCValue) length = jsc_value_object_get_property(value, "length");
    const int count = jsc_value_to_int32(length);
    Json out = Json::array();
    for (int i = 0; i < count; ++i) {
      g_autoptr(JSCValue) item = jsc_value_object_get_property_at_index(value, static_cast<guint>(i));
      out.push_back(YARVO_TRY(convert(item, depth + 1)));
    }
    return out;
  }
  if (jsc_value_is_object(value)) {
    if (jsc_value_object_has_property(value, "toJSON")) {
      // Dates and other objects with their own JSON form: let the engine
      // write it; these are small.
      g_autofree gchar* text = jsc_value_to_json(value, 0);
      if (!text) return Json(nullptr);
      Json parsed = Json::parse(text, nullptr, false);
      return parsed.is_discarded() ? Json(nullptr) : parsed;
    }
    Json out = Json::object();
    g_auto(GStrv) names = jsc_value_object_enumerate_properties(value);
    for (gchar** name = names; name && *name; ++name) {
      g_autoptr(JSCValue) member = jsc_value_object_get_property(value, *name);
      if (skipped_member(member)) continue;
      out[*name] = YARVO_TRY(convert(member, depth + 1));
    }
    return out;
  }
  return Json(nullptr);
}

}  // namespace

std::string jsc_text(JSCValue* value) {
  g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return data ? std::string(data, size) : std::string();
}

std::optional<std::string> jsc_string_property(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object)) return std::nullopt;
  g_autoptr(JSCValue) member = jsc_value_object_get_property(object, name);
  if (!member || !jsc_value_is_string(member)) return std::nullopt;
  return jsc_text(member);
}

Result<Json> jsc_to_json(JSCValue* value) { return convert(value, 0); }

Result<CallArgs> jsc_to_args(JSCValue* value) {
  CallArgs args;
  // Absent args keep the default CallArgs, while an explicit null is converted and stored as a
  // JSON null body.
  if (!value || jsc_value_is_undefined(value)) return args;
  args.body = YARVO_TRY(convert(value, 0));
  return args;
}

}  // namespace yarvo::shell
