#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yarvo::file_manager {

// Paths are taken apart by their text alone, as the page sent them: no link
// and no ".." is resolved. Repeated slashes and inner "." components do not
// count; a leading "." of a relative path does.
enum class ComponentKind { Root, CurrentDir, ParentDir, Normal };

struct PathComponent {
  ComponentKind kind;
  std::string_view text;
  friend bool operator==(const PathComponent&, const PathComponent&) = default;
};

std::vector<PathComponent> path_components(std::string_view path);

// The last component when it is a name; none for "/", "", "." or a path
// ending in "..".
std::optional<std::string_view> last_name(std::string_view path);

// The path without its last component; none for "/" and "".
std::optional<std::string> parent_path(std::string_view path);

// `base` followed by the relative `name`, with one slash between them
// unless `base` ends with one or is empty: the page's path text is kept as
// written, and a relative path stays relative ("" and "a" give "a"), which
// taking a path apart and putting it together again needs. Folders named by
// the environment are joined with support's join_folder instead, which
// roots an empty folder at "/" and drops the slashes it ends with.
std::string join_path(std::string_view base, std::string_view name);

// `path` with its last name replaced by `name` (appended when it has none).
std::string with_last_name(std::string_view path, std::string_view name);

// True when the components of `inner` begin with all those of `outer`.
bool has_component_prefix(std::string_view inner, std::string_view outer);

// A name split at its last dot. "report." has the empty extension; ".bashrc"
// and ".." have none.
struct NameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;
};
NameParts split_extension(std::string_view name);

}  // namespace yarvo::file_manager
