#include "tests/unit/security_suite/fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/environment.h"

namespace yarvo::security::testing {

FakeSecurity::FakeSecurity() : dir(yarvo::testing::make_temp_dir("security")) {}

SecurityEnv FakeSecurity::env(std::string panel) {
  return SecurityEnv{std::move(panel), kOrigin, (dir / "home").string(), (dir / "quarantine").string() + "/",
                     tools};
}

SecurityEnv FakeSecurity::real_env(std::string panel) {
  SecurityEnv fake = env(std::move(panel));
  return SecurityEnv{fake.panel_address, fake.service_origin, fake.home, fake.quarantine_folder, real_tools_};
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_script(const std::filesystem::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

PathPrefix::PathPrefix(const std::filesystem::path& folder) {
  const char* path = std::getenv("PATH");
  saved_ = path ? path : "";
  const std::string joined = folder.string() + ":" + saved_;
  ::setenv("PATH", joined.c_str(), 1);
}

PathPrefix::~PathPrefix() { ::setenv("PATH", saved_.c_str(), 1); }

}  // namespace yarvo::security::testing
