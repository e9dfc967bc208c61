#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "src/file_manager/browse_internals.h"
#include "src/file_manager/file_entry.h"
#include "src/file_manager/file_manager.h"
#include "src/file_manager/path_lexics.h"
#include "src/file_manager/unicode_case.h"
#include "support/folders.h"
#include "support/json.h"
#include "support/os_error.h"
#include "support/text.h"

namespace yarvo::file_manager {

namespace {

struct ListedEntry {
  std::string sort_name;
  EntryFacts facts;
};

// The entries' facts carry no path: each one's path is `path_prefix`
// followed by its name. Display text of the two parts is the display text
// of the whole, as a "/" ends every invalid sequence before it.
struct Listing {
  std::vector<ListedEntry> entries;  // in the order the folder was read
  std::vector<uint32_t> order;       // indexes into `entries`, in listing order
  std::string path_prefix;
  std::optional<std::string> parent;
};

// What the listing order compares, kept together so that the sort reads one
// small record per entry: the first 16 bytes of the lower-cased name as two
// big-endian numbers (zero-padded, and names hold no zero byte, so they
// order as the bytes do), the rest of the name only when those are equal.
struct SortKey {
  uint64_t head[2];
  uint32_t index;
  bool dir;
};

uint64_t big_endian_at(const char* bytes) {
  uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

SortKey sort_key_of(const ListedEntry& entry, uint32_t index) {
  char head[16] = {};
  std::copy_n(entry.sort_name.data(), std::min<std::size_t>(entry.sort_name.size(), sizeof head), head);
  return {{big_endian_at(head), big_endian_at(head + 8)}, index, entry.facts.dir};
}

Result<Listing> read_listing(const std::string& path) {
  FolderReader folder(path);
  if (!folder.is_open()) return Err{os_error_text(folder.open_error())};
  Listing listing;
  while (const dirent* item = folder.next()) {
    auto facts = entry_facts_at(folder.fd(), item->d_name, std::string());
    if (!facts) continue;
    std::string sort_name = lower_case(facts->name);
    listing.entries.push_back({std::move(sort_name), std::move(*facts)});
  }
  // The order of compare_file_entries, with each name lower-cased once.
  const auto& entries = listing.entries;
  std::vector<SortKey> keys;
  keys.reserve(entries.size());
  for (uint32_t i = 0; i < entries.size(); ++i) keys.push_back(sort_key_of(entries[i], i));
  std::stable_sort(keys.begin(), keys.end(), [&entries](const SortKey& a, const SortKey& b) {
    if (a.dir != b.dir) return a.dir;
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    const std::string_view a_name = entries[a.index].sort_name;
    const std::string_view b_name = entries[b.index].sort_name;
    if (a_name.size() <= 16 || b_name.size() <= 16) return a_name.size() < b_name.size();
    return a_name.substr(16) < b_name.substr(16);
  });
  listing.order.reserve(keys.size());
  for (const SortKey& key : keys) listing.order.push_back(key.index);
  listing.path_prefix = lossy_utf8(join_path(path, ""));
  if (auto parent = parent_path(path)) listing.parent = lossy_utf8(*parent);
  return listing;
}

void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

void append_entry_text(std::string& out, const EntryFacts& facts, std::string_view path_prefix) {
  out += "{\"created\":";
  out += std::to_string(facts.created);
  out += ",\"dir\":";
  append_bool(out, facts.dir);
  out += ",\"ext\":";
  append_json_string(out, facts.ext);
  out += ",\"hidden\":";
  append_bool(out, facts.hidden);
  out += ",\"link\":";
  append_bool(out, facts.link);
  out += ",\"modified\":";
  out += std::to_string(facts.modified);
  out += ",\"name\":";
  append_json_string(out, facts.name);
  out += ",\"path\":\"";
  append_json_escaped(out, path_prefix);
  append_json_escaped(out, facts.name);
  out += '"';
  out += ",\"readonly\":";
  append_bool(out, facts.readonly);
  out += ",\"size\":";
  out += std::to_string(facts.size);
  out += '}';
}

}  // namespace

Result<Json> fm_list(const std::string& path) {
  Listing listing = YARVO_TRY(read_listing(path));
  Json::array_t entries;
  entries.reserve(listing.entries.size());
  // Every piece of an entry is allocated in listing order, the order in
  // which the answer is later read and freed.
  for (const uint32_t index : listing.order) {
    EntryFacts& facts = listing.entries[index].facts;
    facts.path.reserve(listing.path_prefix.size() + facts.name.size());
    facts.path.append(listing.path_prefix).append(facts.name);
    entries.push_back(entry_value_of(std::move(facts)));
  }
  Json answer = Json::object();
  answer["entries"] = std::move(entries);
  answer["parent"] = listing.parent ? Json(*listing.parent) : Json(nullptr);
  answer["path"] = lossy_utf8(path);
  return answer;
}

Result<std::string> fm_list_compact_json(const std::string& path) {
  Listing listing = YARVO_TRY(read_listing(path));
  std::string out;
  out.reserve(64 + listing.entries.size() * (160 + 2 * path.size()));
  out += "{\"entries\":[";
  for (std::size_t i = 0; i < listing.order.size(); ++i) {
    if (i) out += ',';
    append_entry_text(out, listing.entries[listing.order[i]].facts, listing.path_prefix);
  }
  out += "],\"parent\":";
  if (listing.parent) {
    append_json_string(out, *listing.parent);
  } else {
    out += "null";
  }
  out += ",\"path\":";
  append_json_string(out, lossy_utf8(path));
  out += '}';
  return out;
}

Json count_folder_contents(const std::string& folder, uint64_t entry_cap) {
  uint64_t bytes = 0, dirs = 0, files = 0, seen = 0;
  std::vector<std::string> stack{folder};
  bool capped = false;
  while (!stack.empty() && !capped) {
    const std::string current = std::move(stack.back());
    stack.pop_back();
    FolderReader reader(current);
    while (const dirent* item = reader.next()) {
      if (++seen > entry_cap) {
        capped = true;
        break;
      }
      struct stat status {};
      if (::fstatat(reader.fd(), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(status.st_mode)) {
        ++dirs;
        stack.push_back(join_path(current, item->d_name));
      } else {
        ++files;
        bytes += static_cast<uint64_t>(status.st_size);
      }
    }
  }
  return Json{{"bytes", bytes}, {"dirs", dirs}, {"files", files}};
}

Result<Json> fm_props(const std::string& path) {
  auto entry = file_entry_value(path);
  if (!entry) return Err{"not found"};
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return *entry;
  (*entry)["contains"] = count_folder_contents(path, kContentCountCap);
  return *entry;
}

}  // namespace yarvo::file_manager
