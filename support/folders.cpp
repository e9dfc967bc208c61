#include "support/folders.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace yarvo {

namespace {

// A failure that repeats this often with no entry between them is the state
// of the folder, not of one entry.
constexpr int kFailedReadsInARow = 8;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::string join_folder(std::string_view folder, std::string_view name) {
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  std::string joined(folder);
  joined += '/';
  joined += name;
  return joined;
}

std::vector<std::string> collect_entry_names(
    const std::function<std::optional<std::string>(bool& failed)>& read_next) {
  std::vector<std::string> names;
  int failed_in_a_row = 0;
  for (;;) {
    bool failed = false;
    std::optional<std::string> name = read_next(failed);
    if (name) {
      failed_in_a_row = 0;
      if (*name != "." && *name != "..") names.push_back(std::move(*name));
    } else if (!failed || ++failed_in_a_row >= kFailedReadsInARow) {
      break;
    }
  }
  return names;
}

std::optional<std::vector<std::string>> folder_entry_names(const std::string& folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return std::nullopt;
  // After a failed read the next one asks the file system again from where
  // it stopped: one that moved past the damage gives the rest, one that did
  // not fails again until the listing ends.
  return collect_entry_names([&dir](bool& failed) -> std::optional<std::string> {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      failed = errno != 0;
      return std::nullopt;
    }
    return std::string(entry->d_name);
  });
}

}  // namespace yarvo
