/*
 * Waits by polling against a steady clock, which changes to the system time do not disturb, and
 * reads process states.
 */
#include "tests/support/waiting.h"

#include <sys/wait.h>

#include <fstream>
#include <string>
#include <thread>

namespace yarvo::testing {

bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds limit,
                std::chrono::milliseconds every) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so it gets one look even with a limit of zero.
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

std::optional<std::size_t> comes_to_rest(const std::function<std::size_t()>& count,
                                         std::chrono::milliseconds every, std::chrono::milliseconds limit) {
  std::size_t seen = 0;
  const bool rested = eventually(
      [&] {
        const std::size_t now = count();
        // Counts of 0, 0, 5, 9, 9 come to rest at 9.
        const bool still = now > 0 && now == seen;
        seen = now;
        return still;
      },
      limit, every);
  if (!rested) return std::nullopt;
  return seen;
}

int exit_code(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

bool gone_or_zombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  // The command name stands in parentheses and may itself contain ')', so the last one is sought;
  // the state letter follows after a space.
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

}  // namespace yarvo::testing
