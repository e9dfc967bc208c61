#include "tests/unit/security_suite/fixture.h"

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

}  // namespace yarvo::security::testing
