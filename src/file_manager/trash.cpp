/*
 * Hands the paths to GIO one by one. Items trashed before a failure stay there, and g_autoptr
 * releases each pass's file and error.
 */
#include "src/file_manager/trash.h"

#include <gio/gio.h>

namespace yarvo::file_manager {

Result<Unit> trash_paths(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
    g_autoptr(GError) error = nullptr;
    if (!g_file_trash(file, nullptr, &error)) {
      return Err{std::string(error ? error->message : "the item could not be moved to the trash")};
    }
  }
  return Unit{};
}

}  // namespace yarvo::file_manager
