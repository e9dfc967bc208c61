/*
 * Builds the whole prefixed line in memory, then writes it straight to the standard error
 * descriptor, resuming after interrupted or partial writes and dropping the rest once a write
 * fails.
 */
#include "shared-signin/src/diagnostics.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace yarvo::signin {

void signin_diagnostic(std::string_view message) {
  std::string line = "[yarvo-signin] ";
  line.append(message);
  line.push_back('\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere to report a failed diagnostic
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace yarvo::signin
