/*
 * Turns JavaScriptCore values into Json directly, going through JSON text only for objects that
 * have a toJSON property. convert walks a value recursively and passes the first error up through
 * the levels; jsc_to_json and jsc_to_args both start it at depth 0. The results follow
 * JSON.stringify: undefined and function members are left out of objects, while in arrays they
 * become null, as do numbers that are not finite.
 */
#include "window-shell/jsc_value.h"

#include <cmath>
#include <cstring>

namespace yarvo::shell {
namespace {

// The outermost value has depth 0, so a value at depth 128 still converts and one at 129 is
// refused. This also ends the walk through an object that contains itself.
constexpr int kMaxDepth = 128;

// Takes over one reference and drops it on leaving the scope, early returns included. Copying is
// deleted because two owners would release the same reference twice.
struct Owned {
  JSCValue* value;
  explicit Owned(JSCValue* v) : value(v) {}
  ~Owned() {
    if (value) g_object_unref(value);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
};

std::string take_string(JSCValue* value) {
  gchar* text = jsc_value_to_string(value);
  std::string out = text ? std::string(text) : std::string();
  g_free(text);
  return out;
}

Json number_json(double n) {
  if (!std::isfinite(n)) return nullptr;
  // JSON.stringify writes integral values below 1e21 without a fraction, so
  // the reader on the other side would have seen an integer.
  if (std::trunc(n) == n && std::fabs(n) < 1e21) {
    // Both upper bounds are exclusive, since a cast out of range is undefined: 2^63 does not fit
    // the signed type and goes on to the unsigned case, and 1e20 fits neither and stays a double.
    if (n >= -9223372036854775808.0 && n < 9223372036854775808.0) return static_cast<std::int64_t>(n);
    if (n >= 0 && n < 18446744073709551616.0) return static_cast<std::uint64_t>(n);
  }
  return n;
}

bool skipped_member(JSCValue* value) { return jsc_value_is_undefined(value) || jsc_value_is_function(value); }

Result<Json> convert(JSCValue* value, int depth) {
  if (depth > kMaxDepth) return Err{std::string("arguments nest too deeply")};
  if (jsc_value_is_string(value)) return Json(take_string(value));
  if (jsc_value_is_number(value)) return number_json(jsc_value_to_double(value));
  if (jsc_value_is_boolean(value)) return Json(jsc_value_to_boolean(value) != FALSE);
  if (jsc_value_is_null(value) || jsc_value_is_undefined(value) || jsc_value_is_function(value))
    return Json(nullptr);
  if (jsc_value_is_array(value)) {
    Owned length(jsc_value_object_get_property(value, "length"));
    const int count = jsc_value_to_int32(length.value);
    Json out = Json::array();
    for (int i = 0; i < count; ++i) {
      Owned item(jsc_value_object_get_property_at_index(value, static_cast<guint>(i)));
      auto converted = convert(item.value, depth + 1);
      if (!converted) return converted;
      out.push_back(std::move(converted).value());
    }
    return out;
  }
  if (jsc_value_is_object(value)) {
    if (jsc_value_object_has_property(value, "toJSON")) {
      // Dates and other objects with their own JSON form: let the engine
      // write it; these are small.
      gchar* text = jsc_value_to_json(value, 0);
      if (!text) return Json(nullptr);
      // With exceptions turned off, text that does not parse gives a discarded value, answered as
      // null.
      Json parsed = Json::parse(text, nullptr, false);
      g_free(text);
      return parsed.is_discarded() ? Json(nullptr) : parsed;
    }
    Json out = Json::object();
    gchar** names = jsc_value_object_enumerate_properties(value);
    for (gchar** name = names; name && *name; ++name) {
      Owned member(jsc_value_object_get_property(value, *name));
      if (skipped_member(member.value)) continue;
      auto converted = convert(member.value, depth + 1);
      if (!converted) {
        // The name list has no Owned to release it, so this early return frees it by hand.
        g_strfreev(names);
        return converted;
      }
      out[*name] = std::move(converted).value();
    }
    g_strfreev(names);
    return out;
  }
  return Json(nullptr);
}

}  // namespace

std::optional<std::string> jsc_string_property(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object)) return std::nullopt;
  Owned member(jsc_value_object_get_property(object, name));
  if (!member.value || !jsc_value_is_string(member.value)) return std::nullopt;
  return take_string(member.value);
}

Result<Json> jsc_to_json(JSCValue* value) { return convert(value, 0); }

Result<CallArgs> jsc_to_args(JSCValue* value) {
  CallArgs args;
  // No argument at all leaves the default CallArgs, whereas an explicit JavaScript null becomes a
  // body of Json null.
  if (!value || jsc_value_is_undefined(value)) return args;
  auto json = convert(value, 0);
  if (!json) return Err{json.error()};
  args.body = std::move(json).value();
  return args;
}

}  // namespace yarvo::shell
