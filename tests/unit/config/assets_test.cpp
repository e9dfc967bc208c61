#include "src/config/assets.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "src/config/window_icon.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"

namespace yarvo::config {
namespace {

using yarvo::testing::read_file;

// The asset's bytes as the asset scheme serves them, as text.
Result<std::string> asset_text(const EmbeddedAsset& asset) {
  Result<std::vector<std::uint8_t>> bytes = shell::decompress_asset(asset);
  if (!bytes) return Err{bytes.error()};
  return std::string(bytes->begin(), bytes->end());
}

std::uint32_t big_endian(std::string_view bytes, std::size_t at, std::size_t width = 4) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// The family name (name ID 1, Windows platform) of a WOFF2 font: the table
// directory gives each table's stored length, the tables follow one another
// in one Brotli stream, and the name table's strings are UTF-16BE.
std::string woff2_family_name(std::string_view font) {
  constexpr std::uint32_t kGlyf = 10, kLoca = 11, kName = 5, kArbitraryTag = 63;
  std::size_t at = 48;
  const auto base128 = [&] {
    std::uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
      const auto byte = static_cast<std::uint8_t>(font.at(at++));
      value = value << 7 | (byte & 0x7f);
      if (!(byte & 0x80)) break;
    }
    return value;
  };
  std::size_t name_offset = 0, name_length = 0, stream_length = 0;
  for (std::uint32_t table = 0, tables = big_endian(font, 12, 2); table < tables; ++table) {
    const auto flags = static_cast<std::uint8_t>(font.at(at++));
    const std::uint32_t tag = flags & 0x3f, transform = flags >> 6;
    if (tag == kArbitraryTag) at += 4;
    std::uint32_t length = base128();
    const bool transformed = (tag == kGlyf || tag == kLoca) ? transform != 3 : transform != 0;
    if (transformed) length = base128();
    if (tag == kName) name_offset = stream_length, name_length = length;
    stream_length += length;
  }
  std::string tables(stream_length, '\0');
  std::size_t decoded = tables.size();
  const std::uint32_t compressed = big_endian(font, 20);
  if (BrotliDecoderDecompress(compressed, reinterpret_cast<const std::uint8_t*>(font.data() + at), &decoded,
                              reinterpret_cast<std::uint8_t*>(tables.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != tables.size() || name_length == 0)
    return "(unreadable)";
  const std::string_view name = std::string_view(tables).substr(name_offset, name_length);
  const std::uint32_t records = big_endian(name, 2, 2), strings = big_endian(name, 4, 2);
  for (std::uint32_t r = 0; r < records; ++r) {
    const std::size_t record = 6 + 12 * r;
    if (big_endian(name, record, 2) != 3 || big_endian(name, record + 6, 2) != 1) continue;
    const std::size_t length = big_endian(name, record + 8, 2), offset = big_endian(name, record + 10, 2);
    std::string family;
    for (std::size_t i = 0; i + 1 < length; i += 2)
      family += static_cast<char>(big_endian(name, strings + offset + i, 2));
    return family;
  }
  return "(no family name)";
}

TEST(Assets, TableHoldsTheFourLocalFiles) {
  std::set<std::string> listed;
  for (const EmbeddedAsset& asset : embedded_assets()) listed.emplace(asset.path);
  EXPECT_EQ(listed, (std::set<std::string>{"/icon.png", "/index.html", "/splash.html", "/vazirmatn.woff2"}));
  const AssetTable table;
  ASSERT_NE(table.find("/splash.html"), nullptr);
  EXPECT_EQ(table.find("/splash.html")->mime, "text/html");
  EXPECT_EQ(table.find("/vazirmatn.woff2")->mime, "font/woff2");
  EXPECT_EQ(table.find("splash.html"), nullptr);
  EXPECT_EQ(table.find("/SPLASH.HTML"), nullptr);
}

TEST(Assets, EveryEntryDecompressesToItsRecordedSize) {
  for (const EmbeddedAsset& asset : embedded_assets()) {
    Result<std::string> body = asset_text(asset);
    ASSERT_TRUE(body) << asset.path << ": " << body.error();
    EXPECT_EQ(body->size(), asset.size) << asset.path;
    EXPECT_FALSE(asset.compressed.empty());
  }
}

TEST(Assets, PagesAreTheSourceFilesUnchanged) {
  const AssetTable table;
  const auto root = testing::source_dir() / "page-scripts";
  EXPECT_EQ(*asset_text(*table.find("/splash.html")), read_file(root / "splash" / "splash.html"));
  EXPECT_EQ(*asset_text(*table.find("/index.html")), read_file(root / "assets" / "index.html"));
}

TEST(Assets, MarkIsA256PixelRgbaPngAndFontIsVazirmatnWoff2) {
  const AssetTable table;
  const std::string png = *asset_text(*table.find("/icon.png"));
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(big_endian(png, 16), 256u);
  EXPECT_EQ(big_endian(png, 20), 256u);
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 6);  // RGBA

  const std::string font = *asset_text(*table.find("/vazirmatn.woff2"));
  ASSERT_GT(font.size(), 48u);
  EXPECT_EQ(font.substr(0, 4), "wOF2");
  EXPECT_EQ(big_endian(font, 4), 0x00010000u);  // TrueType outlines
  EXPECT_EQ(big_endian(font, 8), font.size());  // the header's own length field
  // The font served under Vazirmatn's name is Vazirmatn.
  EXPECT_EQ(woff2_family_name(font), "Vazirmatn");
}

TEST(Assets, DamagedStreamsAreErrors) {
  const EmbeddedAsset& original = *AssetTable{}.find("/splash.html");
  std::vector<std::uint8_t> cut(original.compressed.begin(),
                                original.compressed.begin() + original.compressed.size() / 2);
  const EmbeddedAsset truncated{original.path, original.mime, cut, original.size};
  EXPECT_FALSE(asset_text(truncated));

  EmbeddedAsset wrong_size = original;
  wrong_size.size = original.size - 1;
  EXPECT_FALSE(asset_text(wrong_size));
  wrong_size.size = original.size + 1;
  Result<std::string> longer = asset_text(wrong_size);
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error(), "asset /splash.html is damaged");
}

TEST(Assets, DefaultWindowIconIsTheMarkAt32Pixels) {
  const auto pixels = default_window_icon_rgba();
  EXPECT_EQ(pixels.size(), 4096u);
  int opaque = 0, clear = 0, orange = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    if (pixels[i + 3] == 255) ++opaque;
    if (pixels[i + 3] == 0) ++clear;
    if (pixels[i + 3] == 255 && pixels[i] > 200 && pixels[i + 2] < 80) ++orange;
  }
  // A picture with a transparent surround, not an empty or solid block.
  EXPECT_GT(opaque, 300);
  EXPECT_GT(clear, 100);
  EXPECT_GT(orange, 5);     // the arrow
  EXPECT_EQ(pixels[3], 0);  // top-left corner lies outside the cube
}

}  // namespace
}  // namespace yarvo::config
