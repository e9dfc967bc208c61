#pragma once

#include <string>
#include <string_view>

namespace yarvo {

// `folder` and `name` with exactly one "/" between them, however many the
// folder's text ends with: folders named by the environment are often
// written with a trailing slash. "" and "/" both give "/name".
std::string join_folder(std::string_view folder, std::string_view name);

}  // namespace yarvo
