/*
 * Words the error for a handle that its page's table lacks.
 */
#include "window-shell/plugins/menu/menu_handles.h"

namespace yarvo::shell {

std::string not_open_text(ResourceId id) {
  return "resource " + std::to_string(id) + " is not open in this window";
}

}  // namespace yarvo::shell
