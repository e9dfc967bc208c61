/*
 * Each method records its call before it answers from the public fields, so a start that is set to
 * fail is recorded too.
 */
#include "tests/support/recording_runner.h"

namespace yarvo::testing {

std::string RecordingRunner::capture_stdout(const std::string& program,
                                            const std::vector<std::string>& args) {
  calls.push_back({program, args});
  // The narrower key is tried first: "tool list" before "tool". Without arguments the first key is
  // "tool " with a trailing space.
  for (const std::string& key : {program + " " + (args.empty() ? "" : args.front()), program}) {
    if (const auto it = outputs.find(key); it != outputs.end()) return it->second;
  }
  return "";
}

std::optional<int> RecordingRunner::run_and_wait(const std::string& program,
                                                 const std::vector<std::string>& args) {
  calls.push_back({program, args});
  return wait_status;
}

Result<Unit> RecordingRunner::start_detached(const std::string& program,
                                             const std::vector<std::string>& args) {
  calls.push_back({program, args});
  if (start_error) return Err{*start_error};
  return Unit{};
}

}  // namespace yarvo::testing
