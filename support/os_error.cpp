#include "support/os_error.h"

#include <locale.h>

#include <cerrno>
#include <clocale>
#include <cstring>

namespace yarvo {

std::string os_error_text(int error_number) {
  // strerror_l with the C locale gives the same text whatever LANG says.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const char* description = c_locale ? strerror_l(error_number, c_locale) : std::strerror(error_number);
  return std::string(description) + " (os error " + std::to_string(error_number) + ")";
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace yarvo
