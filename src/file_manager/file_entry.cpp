#include "src/file_manager/file_entry.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "src/file_manager/path_lexics.h"
#include "src/file_manager/unicode_case.h"
#include "support/text.h"

namespace yarvo::file_manager {

namespace {

std::optional<FileTime> time_of(const struct statx& status, unsigned int mask_bit,
                                const statx_timestamp& stamp) {
  if ((status.stx_mask & mask_bit) == 0) return std::nullopt;
  return FileTime{stamp.tv_sec, stamp.tv_nsec};
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Display text of file-system bytes, kept without a copy when they are
// already valid UTF-8 (as nearly every name is).
std::string display_text(std::string bytes) {
  if (is_ascii(bytes) || is_valid_utf8(bytes)) return bytes;
  return lossy_utf8(bytes);
}

EntryFacts facts_from(std::string path, std::optional<std::string_view> name, bool own_is_link,
                      const struct statx& used) {
  EntryFacts facts;
  facts.dir = S_ISDIR(used.stx_mode);
  if (name) {
    const auto parts = split_extension(*name);
    if (parts.extension) facts.ext = lower_case(display_text(std::string(*parts.extension)));
  }
  facts.created = epoch_seconds(time_of(used, STATX_BTIME, used.stx_btime));
  facts.hidden = name && !name->empty() && name->front() == '.';
  facts.link = own_is_link;
  facts.modified = epoch_seconds(time_of(used, STATX_MTIME, used.stx_mtime));
  facts.name = name ? display_text(std::string(*name)) : display_text(path);
  facts.path = display_text(std::move(path));
  facts.readonly = (used.stx_mode & 0222) == 0;
  facts.size = facts.dir ? 0 : static_cast<uint64_t>(used.stx_size);
  return facts;
}

constexpr unsigned int kWantedFields = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME;

std::optional<EntryFacts> facts_at(int folder_fd, const char* where, std::string path,
                                   std::optional<std::string_view> name) {
  struct statx own {};
  if (::statx(folder_fd, where, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kWantedFields, &own) != 0)
    return std::nullopt;
  if (!S_ISLNK(own.stx_mode)) return facts_from(std::move(path), name, false, own);
  struct statx target {};
  if (::statx(folder_fd, where, AT_NO_AUTOMOUNT, kWantedFields, &target) != 0)
    return facts_from(std::move(path), name, true, own);
  return facts_from(std::move(path), name, true, target);
}

}  // namespace

namespace {

// Every entry object has the same members: copying a finished tree of them
// and filling in the values is cheaper than inserting each name in turn.
const Json::object_t& entry_shape() {
  static const Json::object_t shape = [] {
    Json::object_t members;
    for (const char* name :
         {"created", "dir", "ext", "hidden", "link", "modified", "name", "path", "readonly", "size"})
      members.emplace(name, nullptr);
    return members;
  }();
  return shape;
}

}  // namespace

Json entry_value_of(EntryFacts facts) {
  Json value(entry_shape());
  auto member = value.get_ref<Json::object_t&>().begin();  // the members in byte order of their names
  (member++)->second = facts.created;
  (member++)->second = facts.dir;
  (member++)->second = std::move(facts.ext);
  (member++)->second = facts.hidden;
  (member++)->second = facts.link;
  (member++)->second = facts.modified;
  (member++)->second = std::move(facts.name);
  (member++)->second = std::move(facts.path);
  (member++)->second = facts.readonly;
  member->second = facts.size;
  return value;
}

std::optional<EntryFacts> entry_facts_at(int folder_fd, const char* name, std::string path) {
  return facts_at(folder_fd, name, std::move(path), std::string_view(name));
}

uint64_t epoch_seconds(const std::optional<FileTime>& time) {
  if (!time || time->nanoseconds >= 1'000'000'000u || time->seconds < 0) return 0;
  return static_cast<uint64_t>(time->seconds);
}

std::optional<Json> file_entry_value_at(int folder_fd, const char* name, const std::string& path) {
  auto facts = entry_facts_at(folder_fd, name, path);
  if (!facts) return std::nullopt;
  return entry_value_of(std::move(*facts));
}

std::optional<Json> file_entry_value(const std::string& path) {
  // statx with an empty path names nothing; the page's "" is no file either.
  if (path.empty()) return std::nullopt;
  auto facts = facts_at(AT_FDCWD, path.c_str(), path, last_name(path));
  if (!facts) return std::nullopt;
  return entry_value_of(std::move(*facts));
}

bool compare_file_entries(const Json& a, const Json& b) {
  const bool a_dir = a["dir"].get<bool>();
  const bool b_dir = b["dir"].get<bool>();
  if (a_dir != b_dir) return a_dir;
  return lower_case(a["name"].get_ref<const std::string&>()) <
         lower_case(b["name"].get_ref<const std::string&>());
}

bool path_exists(const std::string& path) {
  struct stat status {};
  return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

std::string unique_target_name(const std::string& path) {
  if (!path_exists(path)) return path;
  const auto name = last_name(path);
  std::string_view stem;
  std::string extension_part;
  if (name) {
    const auto parts = split_extension(*name);
    stem = parts.stem;
    if (parts.extension) extension_part.append(1, '.').append(*parts.extension);
  }
  for (int n = 2; n <= 9999; ++n) {
    std::string candidate_name(stem);
    candidate_name.append(" (").append(std::to_string(n)).append(1, ')').append(extension_part);
    std::string candidate = with_last_name(path, candidate_name);
    if (!path_exists(candidate)) return candidate;
  }
  return path;
}

}  // namespace yarvo::file_manager
