#pragma once

// The folders the optimizer looks into and the one-level listing of them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/pc_optimizer/pc_optimizer.h"

namespace yarvo::optimizer {

enum class EntryKind { RegularFile, Folder };

struct JunkSource {
  std::string type;    // "temp", "cache", "log", "thumbnail", "browser_cache"
  std::string folder;  // raw bytes, used unchanged as the path
  EntryKind kind;
};

// The sources in the order both the scan and the clean-up treat them; those
// whose variable is missing are left out.
std::vector<JunkSource> junk_sources(const OptimizerVariables& variables);

// Valid UTF-8: a variable that is not counts as unset.
bool is_usable_text(const std::string& value);

struct ListedEntry {
  std::string path;        // folder joined with the file name, raw bytes
  std::string file_name;   // raw bytes
  std::string name;        // the path as display text
  std::uint64_t size = 0;  // reported after following links
};

// The entries directly in `folder` of the given kind (links followed),
// listed first and returned in listing order; nothing when the folder cannot
// be listed. Entries whose kind or metadata cannot be read are left out.
std::vector<ListedEntry> list_entries(const std::string& folder, EntryKind kind);

// Renames the entry to its file name in recycle_bin, never over an entry
// already there; the destination as display text, nothing when it was not
// moved.
std::optional<std::string> move_into_recycle_bin(const ListedEntry& entry, const std::string& recycle_bin);

}  // namespace yarvo::optimizer
