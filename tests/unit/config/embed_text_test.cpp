#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "embedded/embed_text_fixture.h"
#include "tests/support/environment.h"

namespace {

TEST(EmbedText, ConstantHoldsTheFileByteForByte) {
  std::ifstream in(yarvo::testing::source_dir() / "tests/unit/config/embed_text_fixture.js",
                   std::ios::binary);
  const std::string file(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(yarvo::embedded::embed_text_fixture, file);
  EXPECT_NE(file.find(")\""), std::string::npos);  // a raw-string terminator does no harm
  EXPECT_NE(file.find('\0'), std::string::npos);   // neither does a NUL
}

}  // namespace
