#include <cerrno>
#include <filesystem>

#include "src/file_manager/file_entry.h"
#include "src/file_manager/file_manager.h"
#include "support/os_error.h"
#include "support/spawn.h"

namespace yarvo::file_manager {

Result<Json> fm_open(std::string_view panel_address, const std::string& path) {
  if (auto guard = require_file_manager_panel(panel_address); !guard) return Err{guard.error()};
  if (path.empty()) return Err{os_error_text(ENOENT)};
  // An absolute path: a name such as "-x" or "https:x" cannot be read by the
  // opener as an option or an address.
  std::error_code error;
  const std::string absolute = path.front() == '/' ? path : std::filesystem::absolute(path, error).native();
  if (error) return Err{os_error_text(error.value())};
  auto started = start_program({"xdg-open", absolute});
  if (!started) return Err{started.error()};
  return Json(nullptr);
}

}  // namespace yarvo::file_manager
