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

Json entry_from(std::string_view path, bool own_is_link, const struct statx& used) {
  const auto name = last_name(path);
  const bool dir = S_ISDIR(used.stx_mode);
  std::string ext;
  if (name) {
    const auto parts = split_extension(*name);
    if (parts.extension) ext = lower_case(lossy_utf8(*parts.extension));
  }
  Json::object_t entry;
  entry.emplace("created", epoch_seconds(time_of(used, STATX_BTIME, used.stx_btime)));
  entry.emplace("dir", dir);
  entry.emplace("ext", std::move(ext));
  entry.emplace("hidden", name && !name->empty() && name->front() == '.');
  entry.emplace("link", own_is_link);
  entry.emplace("modified", epoch_seconds(time_of(used, STATX_MTIME, used.stx_mtime)));
  entry.emplace("name", lossy_utf8(name ? *name : path));
  entry.emplace("path", lossy_utf8(path));
  entry.emplace("readonly", (used.stx_mode & 0222) == 0);
  entry.emplace("size", dir ? uint64_t{0} : static_cast<uint64_t>(used.stx_size));
  return Json(std::move(entry));
}

constexpr unsigned int kWantedFields = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME;

}  // namespace

uint64_t epoch_seconds(const std::optional<FileTime>& time) {
  if (!time || time->nanoseconds >= 1'000'000'000u || time->seconds < 0) return 0;
  return static_cast<uint64_t>(time->seconds);
}

std::optional<Json> file_entry_value_at(int folder_fd, const char* name, const std::string& path) {
  struct statx own {};
  if (::statx(folder_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kWantedFields, &own) != 0)
    return std::nullopt;
  const bool is_link = S_ISLNK(own.stx_mode);
  if (!is_link) return entry_from(path, false, own);
  struct statx target {};
  if (::statx(folder_fd, name, AT_NO_AUTOMOUNT, kWantedFields, &target) != 0)
    return entry_from(path, true, own);
  return entry_from(path, true, target);
}

std::optional<Json> file_entry_value(const std::string& path) {
  // statx with an empty path names nothing; the page's "" is no file either.
  if (path.empty()) return std::nullopt;
  return file_entry_value_at(AT_FDCWD, path.c_str(), path);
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
    if (parts.extension) extension_part = "." + std::string(*parts.extension);
  }
  for (int n = 2; n <= 9999; ++n) {
    const std::string candidate_name = std::string(stem) + " (" + std::to_string(n) + ")" + extension_part;
    std::string candidate = with_last_name(path, candidate_name);
    if (!path_exists(candidate)) return candidate;
  }
  return path;
}

}  // namespace yarvo::file_manager
