#include <sys/stat.h>

#include <cstdlib>
#include <set>

#include "src/terminal/terminal.h"
#include "support/lines.h"
#include "support/read_file.h"
#include "support/text.h"

namespace yarvo::terminal {

namespace {

std::string last_component_or_whole(const std::string& path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const std::size_t slash = trimmed.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  if (name.empty() || name == "/" || name == "." || name == "..") return path;
  return std::string(name);
}

}  // namespace

Json shell_entries_from(const std::optional<std::string>& shell_variable, std::string_view etc_shells) {
  Json::array_t shells;
  std::set<std::string> listed;
  const auto offer = [&](const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !listed.insert(path).second) return;
    const std::string name = lossy_utf8(last_component_or_whole(path));
    shells.push_back(Json{{"id", name}, {"name", name}, {"path", lossy_utf8(path)}});
  };
  offer(shell_variable.value_or("/bin/bash"));

  for (const auto whole_line : split_lines(etc_shells)) {
    const std::string_view line = trim_unicode(whole_line);
    if (line.empty() || line.front() != '/' || line.find("nologin") != std::string_view::npos ||
        line.find("/usr/bin/sh") != std::string_view::npos || line.ends_with("/rbash")) {
      continue;
    }
    offer(std::string(line));
  }
  return Json{{"shells", std::move(shells)}};
}

Result<Json> pty_shells() {
  const char* shell = std::getenv("SHELL");
  std::optional<std::string> shell_variable;
  if (shell && is_valid_utf8(shell)) shell_variable = shell;
  auto read = read_file("/etc/shells");
  const std::string etc_shells = read && is_valid_utf8(*read) ? std::move(read).value() : std::string{};
  return shell_entries_from(shell_variable, etc_shells);
}

}  // namespace yarvo::terminal
