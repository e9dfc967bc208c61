/*
 * Answers success when the panel address contains "app/file-manager" at any position, otherwise a
 * fixed error text.
 */
#include "src/file_manager/file_entry.h"

namespace yarvo::file_manager {

Result<Unit> require_file_manager_panel(std::string_view panel_address) {
  if (panel_address.find("app/file-manager") != std::string_view::npos) return Unit{};
  return Err{"file commands are only available in the File Manager app"};
}

}  // namespace yarvo::file_manager
