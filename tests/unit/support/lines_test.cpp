#include "support/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yarvo {
namespace {

using Pieces = std::vector<std::string_view>;

TEST(SplitLines, LineFeedsCarriageReturnsAndTheLastLine) {
  const std::pair<std::string_view, Pieces> cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\rb\r", {"a\rb\r"}},  // a carriage return stays unless a line feed follows
      {"a\r\n\r\n", {"a", ""}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(split_lines(text), lines) << text;
}

TEST(LineFields, BlankSeparatedFieldsAndColonPairs) {
  EXPECT_EQ(split_spaces(" cpu0\t 12  0 \t"), (Pieces{"cpu0", "12", "0"}));
  EXPECT_EQ(split_spaces(" \t "), Pieces{});

  EXPECT_EQ(key_before_colon("model name\t: Some CPU: 4 cores"), "model name");
  EXPECT_EQ(value_after_colon("model name\t: Some CPU: 4 cores"), "Some CPU: 4 cores");
  EXPECT_EQ(key_before_colon("no colon here"), "");
  EXPECT_EQ(value_after_colon("no colon here"), "");
}

}  // namespace
}  // namespace yarvo
