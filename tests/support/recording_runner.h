#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/system_monitor/host_services.h"

namespace yarvo::testing {

// A tool runner that runs nothing: it records every call and answers from a
// table of outputs.
class RecordingRunner : public sysmon::ToolRunner {
 public:
  struct Call {
    std::string program;
    std::vector<std::string> args;
  };
  std::string capture_stdout(const std::string& program, const std::vector<std::string>& args) override;
  std::optional<int> run_and_wait(const std::string& program, const std::vector<std::string>& args) override;
  Result<Unit> start_detached(const std::string& program, const std::vector<std::string>& args) override;

  std::vector<Call> calls;
  // Keyed by program + " " + first argument, or else by the program alone.
  std::map<std::string, std::string> outputs;
  std::optional<int> wait_status = 0;      // what run_and_wait answers
  std::optional<std::string> start_error;  // what start_detached fails with
};

}  // namespace yarvo::testing
