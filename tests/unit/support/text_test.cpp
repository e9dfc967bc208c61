#include "support/text.h"

#include <gtest/gtest.h>

namespace yarvo {
namespace {

constexpr std::string_view R = "\xEF\xBF\xBD";

std::string r(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += R;
  return out;
}

TEST(LossyUtf8, OneReplacementPerMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\x80", r(1)},
      {"\x80\x80", r(2)},  // two lone continuations
      {"\xE2\x82", r(1)},  // truncated 3-byte sequence is one subpart
      {"\xE2\x82"
       "a",
       r(1) + "a"},
      {"\xF0\x9F\x98", r(1)},      // truncated 4-byte
      {"\xC0\xAF", r(2)},          // overlong lead is invalid on its own
      {"\xED\xA0\x80", r(3)},      // surrogate: ED then out-of-range byte
      {"\xF4\x90\x80\x80", r(4)},  // above U+10FFFF
      {"\xFF"
       "x",
       r(1) + "x"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // valid emoji
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << "input bytes: " << c.in.size();
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

TEST(UnicodeWhiteSpace, TrimAndSplit) {
  EXPECT_EQ(trim_unicode("\xE3\x80\x80 a b\xC2\xA0\n"), "a b");
  EXPECT_EQ(trim_unicode("\xE2\x80\x8B"
                         "a"),
            "\xE2\x80\x8B"
            "a");  // ZWSP is not white space
  EXPECT_EQ(trim_unicode("   "), "");
  const auto pieces = split_unicode_white_space(" one\xE2\x80\x83two\t\tthree ");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], "one");
  EXPECT_EQ(pieces[1], "two");
  EXPECT_EQ(pieces[2], "three");
  EXPECT_TRUE(split_unicode_white_space("").empty());
  EXPECT_EQ(trim_ascii("\r\n 0 \t"), "0");
}

// Whoever calls it, with whatever bytes: an invalid or cut-short sequence is
// one unit of one byte, and the position never passes the end.
TEST(DecodeUtf8At, InvalidSequencesAreOneByteUnits) {
  const struct {
    std::string text;
    char32_t code;
    std::size_t next;
  } cases[] = {
      {"a", U'a', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE3\x80\x80", 0x3000, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xCD", kInvalidUnit, 1},  // cut short: not U+000D
      {"\xC9", kInvalidUnit, 1},  // nor U+0009
      {"\xED\x80", kInvalidUnit, 1},
      {"\xCDx480", kInvalidUnit, 1},
      {"\xE2\x82"
       "a",
       kInvalidUnit, 1},
      {"\x80", kInvalidUnit, 1},
      {"\xC0\xAF", kInvalidUnit, 1},
      {"\xED\xA0\x80", kInvalidUnit, 1},  // surrogate
      {"\xF4\x90\x80\x80", kInvalidUnit, 1},
      {"", kInvalidUnit, 0},
  };
  for (const auto& c : cases) {
    std::size_t pos = 0;
    EXPECT_EQ(decode_utf8_at(c.text, pos), c.code) << c.text.size() << " bytes";
    EXPECT_EQ(pos, c.next) << c.text.size() << " bytes";
  }
  std::size_t past = 3;
  EXPECT_EQ(decode_utf8_at("ab", past), kInvalidUnit);
  EXPECT_EQ(past, 3u);
}

TEST(UnicodeWhiteSpace, InvalidBytesAreNeverWhiteSpace) {
  const struct {
    std::string text, trimmed;
  } cases[] = {
      {"\xCD\x78\x34\x38\x30", "\xCD\x78\x34\x38\x30"},
      {"\xCD", "\xCD"},
      {" \xCD", "\xCD"},
      {"\xC9 ", "\xC9"},
      {" \xE3\x80", "\xE3\x80"},
      {"\xE3\x80\x80\x80", "\x80"},  // U+3000, then a stray byte
      {"x \x80", "x \x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_unicode(c.text), c.trimmed) << c.text.size() << " bytes";
    for (const auto piece : split_unicode_white_space(c.text)) EXPECT_FALSE(piece.empty());
  }
  EXPECT_EQ(split_unicode_white_space("a\xCD b"), (std::vector<std::string_view>{"a\xCD", "b"}));
}

}  // namespace
}  // namespace yarvo
