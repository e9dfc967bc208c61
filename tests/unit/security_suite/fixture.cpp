/*
 * Builds environments whose folders share one temporary folder; home and quarantine are only
 * composed as paths here, so they exist once a test or command creates them.
 */
#include "tests/unit/security_suite/fixture.h"

#include "tests/support/environment.h"

namespace yarvo::security::testing {

FakeSecurity::FakeSecurity() : dir(yarvo::testing::make_temp_dir("security")) {}

SecurityEnv FakeSecurity::env() {
  return SecurityEnv{kOrigin, (dir / "home").string(), (dir / "quarantine").string() + "/", tools};
}

SecurityEnv FakeSecurity::real_env() {
  SecurityEnv fake = env();
  return SecurityEnv{fake.service_origin, fake.home, fake.quarantine_folder, real_tools_};
}

}  // namespace yarvo::security::testing
