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
  bool dir;
  std::string sort_name;
  Json entry;
};

}  // namespace

Result<Json> fm_list(std::string_view panel_address, const std::string& path) {
  if (auto guard = require_file_manager_panel(panel_address); !guard) return Err{guard.error()};
  FolderReader folder(path);
  if (!folder.is_open()) return Err{os_error_text(folder.open_error())};

  std::vector<ListedEntry> listed;
  while (const dirent* item = folder.next()) {
    auto entry = file_entry_value_at(folder.fd(), item->d_name, join_path(path, item->d_name));
    if (!entry) continue;
    const bool dir = (*entry)["dir"].get<bool>();
    std::string sort_name = lower_case((*entry)["name"].get_ref<const std::string&>());
    listed.push_back({dir, std::move(sort_name), std::move(*entry)});
  }
  // The same order as compare_file_entries, with each name lower-cased once.
  std::stable_sort(listed.begin(), listed.end(), [](const ListedEntry& a, const ListedEntry& b) {
    if (a.dir != b.dir) return a.dir;
    return a.sort_name < b.sort_name;
  });

  Json::array_t entries;
  entries.reserve(listed.size());
  for (auto& item : listed) entries.push_back(std::move(item.entry));
  const auto parent = parent_path(path);
  Json answer = Json::object();
  answer["entries"] = std::move(entries);
  answer["parent"] = parent ? Json(lossy_utf8(*parent)) : Json(nullptr);
  answer["path"] = lossy_utf8(path);
  return answer;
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
