#pragma once

// The one thing the scans look for: the standard anti-virus test file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace yarvo::security {

inline constexpr std::string_view kSignatureName = "EICAR-Test-File";

// The 68-byte test string. It is put together from two halves at run time,
// so that neither this program nor its source tree holds it in one piece
// (a scanner on the machine would otherwise flag the shell itself).
const std::string& test_signature();

// Files are read in chunks of this size, the last bytes of one chunk kept in
// front of the next, so that a file of any size is searched in bounded memory.
inline constexpr std::size_t kScanChunkBytes = 64 * 1024;

// kSignatureName when the test string occurs anywhere in the regular file at
// `path` (links followed); nothing when it does not, or when the path is not a
// regular file or cannot be read. FIFOs and devices are never read, so a scan
// cannot block on them.
std::optional<std::string_view> matches_test_signature(const std::string& path);

struct WalkCounters {
  std::uint64_t scanned = 0;
  Json hits = Json::array();  // {"path", "signature"} in the order found
};

// Walks `root`: a folder (links followed) is listed and every entry walked in
// listing order; anything else is counted and tested. A folder already open
// on the way down (a link back to an ancestor) is not entered again, so a
// cycle of links ends. The walk keeps its own stack: depth is not bounded by
// the thread's stack.
void scan_folder(const std::string& root, WalkCounters& counters);

}  // namespace yarvo::security
