#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yarvo::signin {

// The sign-in shared by every desktop application of the service, kept as
// the secret of one keyring item. Always valid once made: only
// new_shared_record and parse_shared_record_text create one.
struct SharedRecord {
  std::uint8_t v = 1;
  std::string user_id;
  std::string refresh_token;
  std::int64_t updated_at = 0;

  friend bool operator==(const SharedRecord&, const SharedRecord&) = default;
};

bool is_valid_user_id(std::string_view text);
bool is_valid_refresh_token(std::string_view text);

// Wall-clock milliseconds since 1970 (0 before 1970).
std::int64_t now_millis();

// A record stamped now, or nothing when either text breaks its limits. The
// texts are taken as given (no trimming).
std::optional<SharedRecord> new_shared_record(std::string_view user_id, std::string_view refresh_token);

// The compact text other applications read:
// {"v":1,"user_id":"...","refresh_token":"...","updated_at":N}
std::string shared_record_to_json(const SharedRecord& record);

// Reads a stored secret: the object form (members by name, "updated_at"
// optional, unknown members ignored, duplicates refused) or the array form
// (3 or 4 fields by position). Anything unreadable or invalid is no record.
std::optional<SharedRecord> parse_shared_record_text(std::string_view text);

}  // namespace yarvo::signin
