#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

// The walks and readers behind the browsing commands, with their caps as
// parameters so that the caps themselves can be tried on small trees.
namespace yarvo::file_manager {

inline constexpr uint64_t kContentCountCap = 400'000;
inline constexpr uint64_t kSearchEntryCap = 300'000;

// {bytes, dirs, files} of everything below `folder`, links not followed,
// stopping once more than `entry_cap` entries were seen.
Json count_folder_contents(const std::string& folder, uint64_t entry_cap);

// {complete, entries}: names containing `query` (both lower-cased), walked
// depth first, at most `limit` results and `entry_cap` entries looked at.
Json search_names(const std::string& root, std::string_view query, uint64_t limit, uint64_t entry_cap);

// fm_roots from its three inputs: HOME (empty when unset), the text of
// HOME/.config/user-dirs.dirs and of /proc/mounts (empty when unreadable).
Json roots_from(const std::string& home, std::string_view user_dirs, std::string_view mounts);

}  // namespace yarvo::file_manager
