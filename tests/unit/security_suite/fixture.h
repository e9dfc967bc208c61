#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/security_suite/security_suite.h"
#include "src/system_monitor/host_services.h"
#include "tests/support/recording_runner.h"

namespace yarvo::security::testing {

inline constexpr const char* kPanel = "https://yarvo.example/app/security-suite?standalone=1&sv=1.0.0.85";
inline constexpr const char* kOtherPanel = "https://yarvo.example/app/simulation?standalone=1&sv=1.0.0.85";
inline constexpr const char* kOrigin = "https://yarvo.example";

using yarvo::testing::RecordingRunner;

// A security environment over temporary folders and the recording runner.
struct FakeSecurity {
  FakeSecurity();
  std::filesystem::path dir;  // scratch folder of this test
  RecordingRunner tools;
  SecurityEnv env(std::string panel = kPanel);
  // The same folders, with tools really run (fakes first on PATH).
  SecurityEnv real_env(std::string panel = kPanel);

 private:
  sysmon::SpawnToolRunner real_tools_;
};

// Writes a file (binary) and creates its parent folders.
void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);

// An executable shell script.
void write_script(const std::filesystem::path& path, const std::string& body);

// Puts `folder` first on PATH for the life of the object.
class PathPrefix {
 public:
  explicit PathPrefix(const std::filesystem::path& folder);
  ~PathPrefix();
  PathPrefix(const PathPrefix&) = delete;
  PathPrefix& operator=(const PathPrefix&) = delete;

 private:
  std::string saved_;
};

}  // namespace yarvo::security::testing
