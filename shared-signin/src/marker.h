#pragma once

#include <cstdint>
#include <filesystem>

#include "shared-signin/src/store_folder.h"

namespace yarvo::signin {

// The newest sign-out everywhere on this computer (milliseconds since 1970)
// from the store folder's signed-out-at; 0 when missing, unreadable, not a
// number, or when the folder is refused (StoreFolder::open).
std::int64_t signed_out_marker(const StoreFolder& folder);
std::int64_t signed_out_marker(const std::filesystem::path& folder);

// Advances signed-out-at to max(now, marker + 1). Failures are skipped
// silently: the marker is a hint to other applications, not a record. A
// holder of the device lock stamps the folder the lock is in
// (DeviceLock::folder); the path form first makes the folder if need be.
void stamp_signed_out(const StoreFolder& folder);
void stamp_signed_out(const std::filesystem::path& folder);

}  // namespace yarvo::signin
