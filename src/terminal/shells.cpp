#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "src/terminal/terminal.h"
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

Result<Unit> require_terminal_panel(std::string_view panel_address) {
  if (panel_address.find("app/terminal") != std::string_view::npos) return Unit{};
  return Err{"terminal commands are only available in the Terminal app"};
}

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

  std::size_t pos = 0;
  while (pos < etc_shells.size()) {
    std::size_t end = etc_shells.find('\n', pos);
    if (end == std::string_view::npos) end = etc_shells.size();
    const std::string_view line = trim_unicode(etc_shells.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() != '/' || line.find("nologin") != std::string_view::npos ||
        line.find("/usr/bin/sh") != std::string_view::npos || line.ends_with("/rbash")) {
      continue;
    }
    offer(std::string(line));
  }
  return Json{{"shells", std::move(shells)}};
}

Result<Json> pty_shells(std::string_view panel_address) {
  if (auto guard = require_terminal_panel(panel_address); !guard) return Err{guard.error()};
  const char* shell = std::getenv("SHELL");
  std::optional<std::string> shell_variable;
  if (shell && is_valid_utf8(shell)) shell_variable = shell;
  std::ifstream file("/etc/shells", std::ios::binary);
  std::ostringstream text;
  if (file) text << file.rdbuf();
  std::string etc_shells = text.str();
  if (!is_valid_utf8(etc_shells)) etc_shells.clear();
  return shell_entries_from(shell_variable, etc_shells);
}

std::size_t complete_utf8_length(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
      ++pos;
      continue;
    }
    std::size_t need;
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      return bytes.size();  // invalid: everything goes now, with replacements
    }
    for (std::size_t i = 1; i <= need; ++i) {
      if (pos + i == bytes.size()) return pos;  // a character cut short by the read
      const unsigned char next = byte(pos + i);
      if (next < (i == 1 ? lower : 0x80) || next > (i == 1 ? upper : 0xBF)) return bytes.size();
    }
    pos += need + 1;
  }
  return bytes.size();
}

}  // namespace yarvo::terminal
