#include "support/z85.h"

#include <gtest/gtest.h>

namespace yarvo {
namespace {

TEST(Z85, ReferenceVectorAndRoundTrip) {
  const std::vector<std::uint8_t> hello = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
  EXPECT_EQ(z85_decode("HelloWorld"), hello);

  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  const auto text = z85_encode(all);
  EXPECT_EQ(text.size(), 320u);
  EXPECT_EQ(z85_decode(text), all);
}

TEST(Z85, RejectsBadLengthsAndCharacters) {
  EXPECT_EQ(z85_encode(std::vector<std::uint8_t>{1, 2, 3}), "");
  EXPECT_FALSE(z85_decode("Hell"));
  EXPECT_FALSE(z85_decode("Hello~orld"));
  EXPECT_FALSE(z85_decode("#####"));  // above 2^32
}

}  // namespace
}  // namespace yarvo
