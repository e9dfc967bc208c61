/*
 * Walks the tree under a root with a stack of folders still to read, collecting entries whose
 * lower-cased name contains the lower-cased query. A folder that can't be opened yields no entries
 * and is passed over.
 */
#include <vector>

#include "src/file_manager/browse_internals.h"
#include "src/file_manager/file_entry.h"
#include "src/file_manager/file_manager.h"
#include "src/file_manager/path_lexics.h"
#include "src/file_manager/unicode_case.h"
#include "support/folders.h"
#include "support/text.h"

namespace yarvo::file_manager {

Json search_names(const std::string& root, std::string_view query, uint64_t limit, uint64_t entry_cap) {
  const std::string wanted = lower_case(lossy_utf8(query));
  Json::array_t results;
  uint64_t seen = 0;
  bool stopped = false;
  std::vector<std::string> stack{root};
  while (!stack.empty() && !stopped) {
    const std::string folder = std::move(stack.back());
    stack.pop_back();
    FolderReader reader(folder);
    while (const dirent* item = reader.next()) {
      // The limits are tested when a further entry arrives, before it is examined.
      if (++seen > entry_cap || results.size() >= limit) {
        stopped = true;
        break;
      }
      const std::string_view name(item->d_name);
      const bool matches = wanted.empty() || lower_case(lossy_utf8(name)).find(wanted) != std::string::npos;
      // Links are not followed here, so a link back to a parent folder can't make the walk loop.
      const bool folder_entry = entry_is_folder(reader.fd(), *item);
      if (!matches && !folder_entry) continue;
      std::string joined = join_path(folder, name);
      if (matches) {
        if (auto entry = file_entry_value_at(reader.fd(), item->d_name, joined))
          results.push_back(std::move(*entry));
      }
      if (folder_entry) stack.push_back(std::move(joined));
    }
  }
  // Reaching the limit counts as incomplete even if nothing was left: 5 matches with a limit of 5
  // give false.
  const bool complete = seen <= entry_cap && results.size() < limit;
  Json answer = Json::object();
  answer["complete"] = complete;
  answer["entries"] = std::move(results);
  return answer;
}

Result<Json> fm_search(const std::string& root, const std::string& query, uint64_t limit) {
  return search_names(root, query, limit, kSearchEntryCap);
}

}  // namespace yarvo::file_manager
