#include "src/file_manager/file_entry.h"
#include "src/file_manager/file_manager.h"
#include "support/spawn.h"

namespace yarvo::file_manager {

Result<Json> fm_open(const std::string& path) {
  // The opener gets the page's text as it is, addresses included; only a
  // name that it would take for an option is written as the same name in
  // the working folder.
  const std::string argument = !path.empty() && path.front() == '-' ? "./" + path : path;
  YARVO_TRY(start_program({"xdg-open", argument}));
  return Json(nullptr);
}

}  // namespace yarvo::file_manager
