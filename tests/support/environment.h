#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace yarvo::testing {

// True when the CI variable is set: missing facilities then fail a test
// loudly instead of skipping it.
bool running_under_ci();

// Paths of the source and build trees, given to every test by ctest.
std::filesystem::path source_dir();
std::filesystem::path build_dir();

// A fresh empty folder under the test's temporary root, removed never (ctest
// runs inside a throw-away HOME).
std::filesystem::path make_temp_dir(const std::string& prefix = "yarvo-test");

// Polls until the path exists (another process makes it) or the time is up.
bool wait_for_path(const std::filesystem::path& path, std::chrono::milliseconds limit);

// Fail (under CI) or skip (elsewhere) the current test when the facility is
// missing. Use as: YARVO_REQUIRE_DISPLAY(); YARVO_REQUIRE_KEYRING();
std::string missing_display();  // empty when an X display is reachable
std::string missing_keyring();  // empty when a Secret Service answers on the session bus

}  // namespace yarvo::testing

#define YARVO_REQUIRE_FACILITY(missing_text)                    \
  do {                                                          \
    const std::string yarvo_missing_ = (missing_text);          \
    if (!yarvo_missing_.empty()) {                              \
      if (::yarvo::testing::running_under_ci()) {               \
        FAIL() << "required under CI: " << yarvo_missing_;      \
      }                                                         \
      GTEST_SKIP() << "skipped outside CI: " << yarvo_missing_; \
    }                                                           \
  } while (0)

#define YARVO_REQUIRE_DISPLAY() YARVO_REQUIRE_FACILITY(::yarvo::testing::missing_display())
#define YARVO_REQUIRE_KEYRING() YARVO_REQUIRE_FACILITY(::yarvo::testing::missing_keyring())
