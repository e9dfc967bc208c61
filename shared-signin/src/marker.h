#pragma once

#include <cstdint>
#include <filesystem>

namespace yarvo::signin {

// The newest sign-out everywhere on this computer (milliseconds since 1970)
// from the store folder's signed-out-at; 0 when missing, unreadable, not a
// number, or when the folder is not this user's own directory.
std::int64_t signed_out_marker(const std::filesystem::path& folder);

// Advances signed-out-at to max(now, marker + 1). Failures are skipped
// silently: the marker is a hint to other applications, not a record.
void stamp_signed_out(const std::filesystem::path& folder);

}  // namespace yarvo::signin
