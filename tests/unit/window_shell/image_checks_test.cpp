// The walks that tell whether image data reaches the end of its image, on
// files of a few bytes: the structure of each format, whole and cut at
// every length.

#include "window-shell/plugins/image/image_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/image_fixtures.h"

namespace yarvo::shell::image {
namespace {

using testing::ImageBytes;

ImageBytes join(std::initializer_list<ImageBytes> parts) {
  ImageBytes out;
  for (const ImageBytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

ImageBytes le32(std::uint32_t value) {
  return {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
          std::uint8_t(value >> 24)};
}

const ImageBytes kPng = testing::png_file(2, 2, 6, {0x78, 0x9c, 0x01, 0x02});

// Baseline: segments, one scan whose data holds a stuffed zero, a restart
// marker and a fill byte, then EOI.
const ImageBytes kJpeg = {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x04, 'J',  'F',  0xff, 0xdb, 0x00, 0x03, 0x00,
                          0xff, 0xc0, 0x00, 0x03, 0x01, 0xff, 0xc4, 0x00, 0x03, 0x02, 0xff, 0xda, 0x00,
                          0x03, 0x03, 0x12, 0x34, 0xff, 0x00, 0xd9, 0xff, 0xd0, 0x78, 0xff, 0xff, 0xd9};
// Progressive: a second table and a second scan after the first scan.
const ImageBytes kProgressiveJpeg = {0xff, 0xd8, 0xff, 0xc2, 0x00, 0x03, 0x01, 0xff, 0xc4, 0x00,
                                     0x03, 0x02, 0xff, 0xda, 0x00, 0x03, 0x03, 0x11, 0xff, 0x00,
                                     0x22, 0xff, 0xc4, 0x00, 0x03, 0x04, 0xff, 0xda, 0x00, 0x03,
                                     0x05, 0x33, 0xff, 0xd3, 0x44, 0xd9, 0xff, 0xd9};

// An icon directory of one entry stored at `offset` in `stored` bytes.
ImageBytes ico_directory(std::uint32_t stored, std::uint32_t offset) {
  return join({{0, 0, 1, 0, 1, 0}, {2, 2, 0, 0, 1, 0, 32, 0}, le32(stored), le32(offset)});
}
// A 2 x 2 bitmap of 32 bits a pixel: its header (the height counts the
// mask's rows too), 16 bytes of colour, 8 of mask (rows padded to 4 bytes).
const ImageBytes kDib =
    join({le32(40), le32(2), le32(4), {1, 0, 32, 0}, le32(0), ImageBytes(20, 0), ImageBytes(24, 0x5a)});
const ImageBytes kIco = join({ico_directory(std::uint32_t(kDib.size()), 22), kDib});
const ImageBytes kPngIco = join({ico_directory(std::uint32_t(kPng.size()), 22), kPng});

struct WalkCase {
  const char* name;
  Format format;
  ImageBytes whole;
  std::size_t first_cut;  // shorter data is no such file at all
};

class Walks : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Walks, TheWholeFileReachesItsEndAndEveryShorterPrefixIsCutShort) {
  const WalkCase& c = GetParam();
  EXPECT_EQ(ending_of(c.format, c.whole), Ending::Whole);
  ImageBytes trailing = c.whole;
  trailing.insert(trailing.end(), {0, 1, 2});
  EXPECT_EQ(ending_of(c.format, trailing), Ending::Whole) << "bytes after the end are no part of the image";
  for (std::size_t size = c.first_cut; size < c.whole.size(); ++size)
    EXPECT_EQ(ending_of(c.format, testing::cut(c.whole, size)), Ending::CutShort) << size << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Formats, Walks,
                         ::testing::Values(WalkCase{"png", Format::Png, kPng, 8},
                                           WalkCase{"jpeg", Format::Jpeg, kJpeg, 2},
                                           WalkCase{"progressive_jpeg", Format::Jpeg, kProgressiveJpeg, 2},
                                           WalkCase{"ico", Format::Ico, kIco, 4},
                                           WalkCase{"png_in_ico", Format::Ico, kPngIco, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Walks, StructureThatCannotBeFollowedIsMalformedAndDataThatPointsPastTheEndIsCutShort) {
  ImageBytes bad_type = kPng;
  bad_type[12 + 2] = '1';  // "IH1R"
  ImageBytes huge_length = kPng;
  huge_length[8] = 0x80;
  // The directory gives the bitmap fewer bytes than it needs, and the file
  // ends there: the loader would read past the end.
  const ImageBytes short_claim = join({ico_directory(40, 22), testing::cut(kDib, 62)});
  // The directory gives more than the file has.
  const ImageBytes long_claim = join({ico_directory(4096, 22), kDib});
  struct Case {
    const char* name;
    Format format;
    ImageBytes data;
    Ending ending;
  };
  const std::vector<Case> cases = {
      {"png chunk type not letters", Format::Png, bad_type, Ending::Malformed},
      {"png length past 2^31", Format::Png, huge_length, Ending::Malformed},
      {"png without IEND", Format::Png, testing::png_file(2, 2, 6, {1, 2}, false), Ending::CutShort},
      {"jpeg byte where a marker goes", Format::Jpeg, {0xff, 0xd8, 0x00}, Ending::Malformed},
      {"jpeg length below 2", Format::Jpeg, {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x01}, Ending::Malformed},
      {"jpeg scan without EOI",
       Format::Jpeg,
       {0xff, 0xd8, 0xff, 0xda, 0x00, 0x02, 0x11, 0xd9},
       Ending::CutShort},
      {"ico of no images", Format::Ico, {0, 0, 1, 0, 0, 0}, Ending::Malformed},
      {"ico bitmap longer than its bytes", Format::Ico, short_claim, Ending::CutShort},
      {"ico entry past the end", Format::Ico, long_claim, Ending::CutShort},
  };
  for (const Case& c : cases) EXPECT_EQ(ending_of(c.format, c.data), c.ending) << c.name;
}

}  // namespace
}  // namespace yarvo::shell::image
