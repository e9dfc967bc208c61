#pragma once

#include <cstdlib>
#include <string>

#include "tests/support/environment.h"

namespace yarvo::fakes {

// Empty inside tests/fakes/in-netns (how yarvo_e2e_test runs every case);
// otherwise why the stand-in set-up cannot work here.
inline std::string missing_netns() {
  const char* inside = std::getenv("YARVO_IN_NETNS");
  if (!inside || std::string(inside) != "1" || !std::getenv("YARVO_TEST_CERT")) {
    return "not inside tests/fakes/in-netns (no private network with the test CA)";
  }
  return "";
}

}  // namespace yarvo::fakes

// Fail (under CI) or skip (elsewhere) when not run through in-netns.
#define YARVO_REQUIRE_NETNS() YARVO_REQUIRE_FACILITY(::yarvo::fakes::missing_netns())
