#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "src/file_manager/browse_internals.h"
#include "src/file_manager/file_entry.h"
#include "src/file_manager/file_manager.h"
#include "src/file_manager/folder_reader.h"
#include "src/file_manager/path_lexics.h"
#include "src/file_manager/unicode_case.h"
#include "support/os_error.h"
#include "support/text.h"

namespace yarvo::file_manager {

namespace {

struct ListedEntry {
  std::string sort_name;
  EntryFacts facts;
};

struct Listing {
  std::vector<ListedEntry> entries;  // in the order the folder was read
  std::vector<uint32_t> order;       // indexes into `entries`, in listing order
  std::optional<std::string> parent;
};

Result<Listing> read_listing(std::string_view panel_address, const std::string& path) {
  if (auto guard = require_file_manager_panel(panel_address); !guard) return Err{guard.error()};
  FolderReader folder(path);
  if (!folder.is_open()) return Err{os_error_text(folder.open_error())};
  Listing listing;
  while (const dirent* item = folder.next()) {
    auto facts = entry_facts_at(folder.fd(), item->d_name, join_path(path, item->d_name));
    if (!facts) continue;
    std::string sort_name = lower_case(facts->name);
    listing.entries.push_back({std::move(sort_name), std::move(*facts)});
  }
  // The order of compare_file_entries, with each name lower-cased once; the
  // indexes are sorted, not the entries, which are large to move.
  listing.order.resize(listing.entries.size());
  for (uint32_t i = 0; i < listing.order.size(); ++i) listing.order[i] = i;
  const auto& entries = listing.entries;
  std::stable_sort(listing.order.begin(), listing.order.end(), [&entries](uint32_t a, uint32_t b) {
    if (entries[a].facts.dir != entries[b].facts.dir) return entries[a].facts.dir;
    return entries[a].sort_name < entries[b].sort_name;
  });
  if (auto parent = parent_path(path)) listing.parent = lossy_utf8(*parent);
  return listing;
}

// A JSON string of valid UTF-8 text, escaped as the JSON writer does.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(plain_from, i - plain_from));
    plain_from = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.substr(plain_from));
  out += '"';
}

void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

void append_entry_text(std::string& out, const EntryFacts& facts) {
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
  out += ",\"path\":";
  append_json_string(out, facts.path);
  out += ",\"readonly\":";
  append_bool(out, facts.readonly);
  out += ",\"size\":";
  out += std::to_string(facts.size);
  out += '}';
}

}  // namespace

Result<Json> fm_list(std::string_view panel_address, const std::string& path) {
  auto listing = read_listing(panel_address, path);
  if (!listing) return Err{listing.error()};
  Json::array_t entries;
  entries.reserve(listing->entries.size());
  for (const uint32_t index : listing->order)
    entries.push_back(entry_value_of(std::move(listing->entries[index].facts)));
  Json answer = Json::object();
  answer["entries"] = std::move(entries);
  answer["parent"] = listing->parent ? Json(*listing->parent) : Json(nullptr);
  answer["path"] = lossy_utf8(path);
  return answer;
}

Result<std::string> fm_list_compact_json(std::string_view panel_address, const std::string& path) {
  auto listing = read_listing(panel_address, path);
  if (!listing) return Err{listing.error()};
  std::string out;
  out.reserve(64 + listing->entries.size() * (160 + 2 * path.size()));
  out += "{\"entries\":[";
  for (std::size_t i = 0; i < listing->order.size(); ++i) {
    if (i) out += ',';
    append_entry_text(out, listing->entries[listing->order[i]].facts);
  }
  out += "],\"parent\":";
  if (listing->parent) {
    append_json_string(out, *listing->parent);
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

Result<Json> fm_props(std::string_view panel_address, const std::string& path) {
  if (auto guard = require_file_manager_panel(panel_address); !guard) return Err{guard.error()};
  auto entry = file_entry_value(path);
  if (!entry) return Err{"not found"};
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return *entry;
  (*entry)["contains"] = count_folder_contents(path, kContentCountCap);
  return *entry;
}

}  // namespace yarvo::file_manager
