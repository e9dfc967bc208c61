#pragma once

#include <string>
#include <string_view>

namespace yarvo::file_manager {

// Full Unicode lower-casing of valid UTF-8 text (root locale, with the
// context rules such as a final sigma becoming "ς"); "İ" grows to "i̇".
std::string lower_case(std::string_view text);

}  // namespace yarvo::file_manager
