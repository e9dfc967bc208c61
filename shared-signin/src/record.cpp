#include "shared-signin/src/record.h"

#include <chrono>
#include <limits>
#include <set>

#include "support/json.h"

namespace yarvo::signin {

namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool all_of_charset(std::string_view text, std::string_view extra) {
  for (char c : text) {
    if (!is_ascii_alnum(c) && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::optional<std::uint8_t> read_version(const Json& value) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 255) {
    return static_cast<std::uint8_t>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    auto n = value.get<std::int64_t>();
    if (n >= 0 && n <= 255) return static_cast<std::uint8_t>(n);
  }
  return std::nullopt;
}

std::optional<std::int64_t> read_timestamp(const Json& value) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<SharedRecord> from_fields(const Json& v, const Json& user_id, const Json& refresh_token,
                                        const Json* updated_at) {
  auto version = read_version(v);
  if (!version || !user_id.is_string() || !refresh_token.is_string()) return std::nullopt;
  std::int64_t stamp = 0;
  if (updated_at != nullptr) {
    auto read = read_timestamp(*updated_at);
    if (!read) return std::nullopt;
    stamp = *read;
  }
  SharedRecord record{*version, user_id.get<std::string>(), refresh_token.get<std::string>(), stamp};
  if (record.v != 1 || !is_valid_user_id(record.user_id) || !is_valid_refresh_token(record.refresh_token)) {
    return std::nullopt;
  }
  return record;
}

}  // namespace

bool is_valid_user_id(std::string_view text) {
  return !text.empty() && text.size() <= 64 && all_of_charset(text, "-_");
}

bool is_valid_refresh_token(std::string_view text) {
  return text.size() >= 16 && text.size() <= 4096 && all_of_charset(text, "+-./=_~");
}

std::int64_t now_millis() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

std::optional<SharedRecord> new_shared_record(std::string_view user_id, std::string_view refresh_token) {
  if (!is_valid_user_id(user_id) || !is_valid_refresh_token(refresh_token)) return std::nullopt;
  return SharedRecord{1, std::string(user_id), std::string(refresh_token), now_millis()};
}

std::string shared_record_to_json(const SharedRecord& record) {
  // Both texts are limited to characters JSON writes unescaped.
  return "{\"v\":" + std::to_string(record.v) + ",\"user_id\":\"" + record.user_id +
         "\",\"refresh_token\":\"" + record.refresh_token +
         "\",\"updated_at\":" + std::to_string(record.updated_at) + "}";
}

std::optional<SharedRecord> parse_shared_record_text(std::string_view text) {
  // The JSON library keeps the last of two equal keys; another application's
  // record with a repeated member is refused, so the keys are watched here.
  bool duplicate = false;
  std::set<std::string> top_level_keys;
  Json::parser_callback_t watch_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 &&
        !top_level_keys.insert(parsed.get<std::string>()).second) {
      duplicate = true;
    }
    return true;
  };
  Json value = parse_json_text(text, watch_keys);
  if (value.is_discarded() || duplicate) return std::nullopt;

  if (value.is_array()) {
    if (value.size() < 3 || value.size() > 4) return std::nullopt;
    return from_fields(value[0], value[1], value[2], value.size() == 4 ? &value[3] : nullptr);
  }
  if (value.is_object()) {
    if (!value.contains("v") || !value.contains("user_id") || !value.contains("refresh_token"))
      return std::nullopt;
    auto stamp = value.find("updated_at");
    return from_fields(value["v"], value["user_id"], value["refresh_token"],
                       stamp == value.end() ? nullptr : &*stamp);
  }
  return std::nullopt;
}

}  // namespace yarvo::signin
