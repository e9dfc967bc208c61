#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace yarvo::file_manager {

// A file time, or nothing when the file system did not give one.
struct FileTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

// Whole seconds since 1970; 0 for a missing time, a time before 1970 or a
// nanosecond field out of range.
uint64_t epoch_seconds(const std::optional<FileTime>& time);

// What an entry object says, before it becomes JSON; names and paths are
// already display text.
struct EntryFacts {
  std::string name;
  std::string path;
  std::string ext;
  bool dir = false;
  bool hidden = false;
  bool link = false;
  bool readonly = false;
  uint64_t size = 0;
  uint64_t modified = 0;
  uint64_t created = 0;
};

Json entry_value_of(EntryFacts facts);

// The facts of the name `name` inside the folder open as `folder_fd`, with
// `path` as the path they report; nothing when its own status cannot be read.
std::optional<EntryFacts> entry_facts_at(int folder_fd, const char* name, std::string path);

// The entry object of one path (links followed for everything but `link`),
// or nothing when the path's own status cannot be read.
std::optional<Json> file_entry_value(const std::string& path);

// The same, for the name `name` inside the folder open as `folder_fd`, with
// `path` as the text the entry reports; saves resolving the whole path
// again for each entry of a listing.
std::optional<Json> file_entry_value_at(int folder_fd, const char* name, const std::string& path);

// Listing order: folders first, then by the lower-cased name, bytewise.
bool compare_file_entries(const Json& a, const Json& b);

// `path` when nothing is there, else the first free "<stem> (N)<.ext>"
// sibling for N = 2..9999; `path` itself when all of those are taken.
std::string unique_target_name(const std::string& path);

// True when something is at the path, links followed.
bool path_exists(const std::string& path);

}  // namespace yarvo::file_manager
