#pragma once

#include <string>

namespace yarvo {

// "<C-locale description> (os error <number>)", e.g.
// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

// os_error_text(errno), read at the call.
std::string last_os_error_text();

}  // namespace yarvo
