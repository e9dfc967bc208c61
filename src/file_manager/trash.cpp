#include "src/file_manager/trash.h"

#include <gio/gio.h>

namespace yarvo::file_manager {

Result<Unit> trash_paths(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const bool trashed = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (!trashed) {
      std::string text = error ? error->message : "the item could not be moved to the trash";
      if (error) g_error_free(error);
      return Err{std::move(text)};
    }
  }
  return Unit{};
}

}  // namespace yarvo::file_manager
