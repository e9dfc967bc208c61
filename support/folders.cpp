#include "support/folders.h"

namespace yarvo {

std::string join_folder(std::string_view folder, std::string_view name) {
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  std::string joined(folder);
  joined += '/';
  joined += name;
  return joined;
}

}  // namespace yarvo
