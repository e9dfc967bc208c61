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
  SpawnOptions options;
  options.argv = {"xdg-open", absolute};
  options.stdin_stream = ChildStream::Inherit;
  options.stdout_stream = ChildStream::Inherit;
  options.stderr_stream = ChildStream::Inherit;
  auto child = spawn_child(options);
  if (!child) return Err{child.error()};
  reap_in_background(child->pid);
  return Json(nullptr);
}

}  // namespace yarvo::file_manager
