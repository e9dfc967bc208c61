/*
 * Unwraps either side of a Result<Json> for tests and holds two panel addresses that differ in
 * their path.
 */
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/json.h"
#include "support/result.h"
#include "tests/support/files.h"

namespace yarvo::file_manager::testing {

inline constexpr const char* kFileManagerPanel =
    "https://service.test/app/file-manager?standalone=1&sv=1.0.0.85";
inline constexpr const char* kOtherPanel = "https://service.test/app/simulation?standalone=1&sv=1.0.0.85";

using yarvo::testing::read_file;
using yarvo::testing::write_file;

// The answer's value, or a failed expectation that shows the error text.
inline Json value_of(const Result<Json>& answer) {
  // ADD_FAILURE does not end the test, so a null value is returned and the caller carries on with
  // it.
  if (!answer) {
    ADD_FAILURE() << "error answer: " << answer.error();
    return Json();
  }
  return answer.value();
}

inline std::string error_of(const Result<Json>& answer) {
  // The mirror case: an unexpected value is dumped into the failure, and an empty text is
  // returned.
  if (answer) {
    ADD_FAILURE() << "expected an error, got " << answer.value().dump();
    return {};
  }
  return answer.error();
}

}  // namespace yarvo::file_manager::testing
