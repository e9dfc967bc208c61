#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/security_suite/security_suite.h"
#include "src/system_monitor/host_services.h"
#include "tests/support/files.h"
#include "tests/support/recording_runner.h"

namespace yarvo::security::testing {

inline constexpr const char* kOrigin = "https://yarvo.example";

using yarvo::testing::read_file;
using yarvo::testing::RecordingRunner;
using yarvo::testing::write_file;

// A security environment over temporary folders and the recording runner.
struct FakeSecurity {
  FakeSecurity();
  std::filesystem::path dir;  // scratch folder of this test
  RecordingRunner tools;
  SecurityEnv env();
  // The same folders, with tools really run (fakes first on PATH).
  SecurityEnv real_env();

 private:
  sysmon::SpawnToolRunner real_tools_;
};

}  // namespace yarvo::security::testing
