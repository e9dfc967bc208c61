/*
 * Tells tests about their surroundings from environment variables and, for the keyring, from a
 * command. A variable that is unset counts the same as an empty one throughout. The checks for
 * missing facilities return a reason, or "" when nothing is missing, and the header's macros turn
 * a reason into a failure or a skip.
 */
#include "tests/support/environment.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/waiting.h"

namespace yarvo::testing {

namespace {

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool command_succeeds(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

bool running_under_ci() { return !env_or_empty("CI").empty(); }

std::filesystem::path source_dir() {
  auto dir = env_or_empty("YARVO_SOURCE_DIR");
  return dir.empty() ? std::filesystem::path(YARVO_DEFAULT_SOURCE_DIR) : std::filesystem::path(dir);
}

std::filesystem::path build_dir() {
  auto dir = env_or_empty("YARVO_BUILD_DIR");
  return dir.empty() ? std::filesystem::path(YARVO_DEFAULT_BUILD_DIR) : std::filesystem::path(dir);
}

std::filesystem::path make_temp_dir(const std::string& prefix) {
  auto base = env_or_empty("TMPDIR");
  std::string pattern = (base.empty() ? std::string("/tmp") : base) + "/" + prefix + "-XXXXXX";
  // mkdtemp overwrites the X's in place, so pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

std::string missing_display() {
  if (env_or_empty("DISPLAY").empty()) return "no X display (DISPLAY is unset; run under scripts/test)";
  return "";
}

std::string missing_keyring() {
  if (env_or_empty("DBUS_SESSION_BUS_ADDRESS").empty())
    return "no D-Bus session bus (run under scripts/test)";
  // Asked once per process: a Secret Service that starts later is not noticed. The pipeline's
  // status is grep's, so only a reply with 'boolean true' counts.
  static const bool answers = command_succeeds(
      "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
      "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q 'boolean true'");
  if (!answers) return "no Secret Service on the session bus";
  return "";
}

bool wait_for_path(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  return eventually([&] { return std::filesystem::exists(path); }, limit);
}

}  // namespace yarvo::testing
