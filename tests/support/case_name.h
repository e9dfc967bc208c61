#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace yarvo::testing {

// The text as a test name: letters, digits and '_' only (every run of other
// characters becomes one '_'), never empty.
std::string test_name(std::string_view text);

// Names the cases of a parameterised table by their `name` member, so that
// ctest lists "Table/Suite.Test/no_network" rather than the bytes of the case:
//   INSTANTIATE_TEST_SUITE_P(Table, Suite, ::testing::ValuesIn(cases), yarvo::testing::CaseName());
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return test_name(info.param.name);
  }
};

}  // namespace yarvo::testing
