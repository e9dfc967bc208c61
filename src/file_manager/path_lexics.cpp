/*
 * Takes path text apart and puts it together without touching the file system. path_components
 * does the splitting that the name, parent and prefix functions build on, and join_path the
 * joining. Components are views into the caller's text, so that text must outlive them.
 */
#include "src/file_manager/path_lexics.h"

namespace yarvo::file_manager {

std::vector<PathComponent> path_components(std::string_view path) {
  std::vector<PathComponent> components;
  std::size_t pos = 0;
  if (!path.empty() && path.front() == '/') {
    components.push_back({ComponentKind::Root, path.substr(0, 1)});
    pos = 1;
  }
  const bool relative = components.empty();
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    if (part == ".") {
      // "./a/./b" gives ".", "a", "b", while "/./a" gives only the root and "a".
      if (relative && pos == 0) components.push_back({ComponentKind::CurrentDir, part});
    } else if (part == "..") {
      components.push_back({ComponentKind::ParentDir, part});
    } else if (!part.empty()) {
      components.push_back({ComponentKind::Normal, part});
    }
    pos = end + 1;
  }
  return components;
}

std::optional<std::string_view> last_name(std::string_view path) {
  const auto components = path_components(path);
  if (components.empty() || components.back().kind != ComponentKind::Normal) return std::nullopt;
  return components.back().text;
}

std::optional<std::string> parent_path(std::string_view path) {
  auto components = path_components(path);
  if (components.empty() || components.back().kind == ComponentKind::Root) return std::nullopt;
  components.pop_back();
  std::string parent;
  // Rebuilding from components also tidies the text: "/a//b/" has the components "/", "a", "b" and
  // gives "/a". A single relative name such as "a" gives the empty string, not nullopt.
  for (const auto& component : components) {
    if (component.kind == ComponentKind::Root) {
      parent.assign(1, '/');
    } else {
      parent = join_path(parent, component.text);
    }
  }
  return parent;
}

std::string join_path(std::string_view base, std::string_view name) {
  std::string joined(base);
  // An empty `name` still gets the slash: "/a" and "" give "/a/".
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

std::string with_last_name(std::string_view path, std::string_view name) {
  // The dereference holds because a path with a last name has a component to remove, so
  // parent_path has a value.
  if (last_name(path)) return join_path(*parent_path(path), name);
  return join_path(path, name);
}

bool has_component_prefix(std::string_view inner, std::string_view outer) {
  const auto inner_components = path_components(inner);
  const auto outer_components = path_components(outer);
  if (outer_components.size() > inner_components.size()) return false;
  for (std::size_t i = 0; i < outer_components.size(); ++i) {
    // Whole components are compared, so "/a/bc" does not begin with "/a/b".
    if (!(outer_components[i] == inner_components[i])) return false;
  }
  return true;
}

NameParts split_extension(std::string_view name) {
  if (name == "..") return {name, std::nullopt};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace yarvo::file_manager
