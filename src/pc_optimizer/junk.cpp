#include "src/pc_optimizer/junk.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/folders.h"
#include "support/text.h"

namespace yarvo::optimizer {

bool is_usable_text(const std::string& value) { return is_valid_utf8(value); }

std::vector<JunkSource> junk_sources(const OptimizerVariables& variables) {
  std::vector<JunkSource> sources;
  // The temporary folder takes TMPDIR as it is, like the system's own lookup;
  // an empty value names no folder rather than "/tmp".
  sources.push_back({"temp", variables.tmpdir.value_or("/tmp"), EntryKind::RegularFile});
  if (variables.home && is_usable_text(*variables.home))
    sources.push_back({"cache", join_folder(*variables.home, ".cache"), EntryKind::Folder});
  auto add = [&sources](const char* type, const std::optional<std::string>& value) {
    if (value && is_usable_text(*value)) sources.push_back({type, *value, EntryKind::RegularFile});
  };
  add("log", variables.logs_dir);
  add("thumbnail", variables.thumbnails_dir);
  add("browser_cache", variables.browser_cache_dir);
  return sources;
}

std::vector<ListedEntry> list_entries(const std::string& folder, EntryKind kind) {
  std::vector<ListedEntry> entries;
  const auto names = folder_entry_names(folder);
  if (!names) return entries;
  for (const auto& file_name : *names) {
    ListedEntry entry;
    entry.path = join_folder(folder, file_name);
    struct stat info {};
    if (::stat(entry.path.c_str(), &info) != 0) continue;  // dangling link, no permission
    const bool wanted = kind == EntryKind::Folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
    if (!wanted) continue;
    entry.file_name = file_name;
    entry.name = lossy_utf8(entry.path);
    entry.size = static_cast<std::uint64_t>(info.st_size);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::string> move_into_recycle_bin(const ListedEntry& entry, const std::string& recycle_bin) {
  const std::string destination = join_folder(recycle_bin, entry.file_name);
  // Never over an entry already in the recycle folder: that would destroy
  // what an earlier clean-up set aside.
  if (::renameat2(AT_FDCWD, entry.path.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return std::nullopt;
    // A file system without the no-replace rename: a hard link fails on an
    // existing name just the same (files and links only, never folders).
    struct stat info {};
    if (::lstat(entry.path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
    if (::link(entry.path.c_str(), destination.c_str()) != 0) return std::nullopt;
    if (::unlink(entry.path.c_str()) != 0) {
      ::unlink(destination.c_str());
      return std::nullopt;
    }
  }
  return join_folder(recycle_bin, lossy_utf8(entry.file_name));
}

}  // namespace yarvo::optimizer
