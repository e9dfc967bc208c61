/*
 * Recognises PNG, JPEG and ICO data by its first bytes and judges, without decoding a pixel,
 * whether the data is whole, cut short or malformed. format_of names the format and ending_of
 * hands the data to that format's walker, which steps from one length field to the next; the ICO
 * walker calls the PNG one for images stored that way. check_dimensions stands apart and limits
 * the sides and the decoded size. No state is kept between calls.
 */
#include "window-shell/plugins/image/image_checks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace yarvo::shell::image {
namespace {

using Bytes = std::span<const std::uint8_t>;

// These readers do not check bounds, so the caller must first make sure that the bytes from `at`
// on exist. Each byte is widened before the shift, since a promoted signed int could overflow at
// 24 bits.
std::uint32_t be32(Bytes data, std::size_t at) {
  return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 |
         std::uint32_t(data[at + 2]) << 8 | std::uint32_t(data[at + 3]);
}
std::uint32_t be16(Bytes data, std::size_t at) { return std::uint32_t(data[at]) << 8 | data[at + 1]; }
std::uint32_t le32(Bytes data, std::size_t at) {
  return std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 | std::uint32_t(data[at + 2]) << 16 |
         std::uint32_t(data[at + 3]) << 24;
}
std::uint32_t le16(Bytes data, std::size_t at) {
  return std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8;
}

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint8_t kJpegStart[] = {0xff, 0xd8, 0xff};
constexpr std::uint8_t kIcoStart[] = {0, 0, 1, 0};

template <std::size_t N>
bool starts_with(Bytes data, const std::uint8_t (&prefix)[N]) {
  // The size is compared first, so data shorter than the prefix is no match and is not read past
  // its end.
  return data.size() >= N && std::memcmp(data.data(), prefix, N) == 0;
}

// Compares ASCII ranges directly, so the result does not depend on the locale.
bool is_letter(std::uint8_t byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'); }

// The entropy-coded data of one scan ends at the first marker that is not
// a stuffed zero (FF00) or a restart marker; `at` is left on that marker's
// FF. False when the data ends first.
bool skip_scan_data(Bytes data, std::size_t& at) {
  while (at < data.size()) {
    const void* found = std::memchr(data.data() + at, 0xff, data.size() - at);
    if (!found) return false;
    const std::size_t ff = std::size_t(static_cast<const std::uint8_t*>(found) - data.data());
    // An FF as the last byte cannot be told apart from stuffing or a marker without its successor,
    // so the data counts as ended.
    if (ff + 1 >= data.size()) return false;
    const std::uint8_t next = data[ff + 1];
    if (next == 0x00 || (next >= 0xd0 && next <= 0xd7)) {
      at = ff + 2;
    } else if (next == 0xff) {
      // Moves on by one byte only, because the second FF may itself begin the marker: in FF FF D9,
      // `at` ends on the second FF.
      at = ff + 1;  // a fill byte before the marker
    } else {
      at = ff;
      return true;
    }
  }
  return false;
}

}  // namespace

// The shift rounds down: 1572864 bytes, one and a half MiB, is written as "1 MiB".
std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

Result<Unit> check_dimensions(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return Err{std::string("an image needs a width and a height of at least 1")};
  if (width > kMaxSide || height > kMaxSide) {
    return Err{"an image of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels is larger than " + std::to_string(kMaxSide) + " pixels a side"};
  }
  // Checked after the sides, so the decoded size is worked out only for sides within kMaxSide. A
  // size exactly at either limit passes.
  if (decoded_bytes(width, height) > kMaxPixelBytes) {
    return Err{"an image of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels takes more than " + mib(kMaxPixelBytes) + " decoded"};
  }
  return Unit{};
}

const char* format_name(Format format) {
  switch (format) {
    case Format::Png:
      return "png";
    case Format::Jpeg:
      return "jpeg";
    case Format::Ico:
      return "ico";
  }
  return "";
}

// Only the opening bytes count here; data that is damaged later on still gets a format, and
// ending_of finds the damage.
std::optional<Format> format_of(Bytes data) {
  if (starts_with(data, kPngSignature)) return Format::Png;
  if (starts_with(data, kJpegStart)) return Format::Jpeg;
  if (starts_with(data, kIcoStart)) return Format::Ico;
  return std::nullopt;
}

// Steps from chunk to chunk until a complete IEND. `at` moves only past bytes known to be present,
// so it never exceeds the size and the subtractions cannot wrap. CRC values are not compared, and
// bytes after IEND are ignored.
Ending png_ending(Bytes data) {
  if (!starts_with(data, kPngSignature)) return Ending::Malformed;
  std::size_t at = sizeof kPngSignature;
  for (;;) {
    // Length, type, data, CRC.
    if (data.size() - at < 8) return Ending::CutShort;
    const std::uint64_t length = be32(data, at);
    if (length > 0x7fffffff) return Ending::Malformed;
    if (!std::all_of(data.begin() + std::ptrdiff_t(at + 4), data.begin() + std::ptrdiff_t(at + 8), is_letter))
      return Ending::Malformed;
    const bool end = std::memcmp(data.data() + at + 4, "IEND", 4) == 0;
    // The 12 bytes are the length, type and CRC at four bytes each, so a chunk with 13 bytes of
    // data takes 25. This comes before the test of `end`, so an IEND with its CRC missing is cut
    // short, not whole.
    if (data.size() - at < 12 + length) return Ending::CutShort;
    if (end) return Ending::Whole;
    at += 12 + std::size_t(length);
  }
}

// Walks the marker segments up to the end marker and ignores whatever follows it.
Ending jpeg_ending(Bytes data) {
  if (data.size() < 2 || data[0] != 0xff || data[1] != 0xd8) return Ending::Malformed;
  std::size_t at = 2;
  for (;;) {
    if (at >= data.size()) return Ending::CutShort;
    if (data[at] != 0xff) return Ending::Malformed;
    while (at < data.size() && data[at] == 0xff) ++at;  // fill bytes
    if (at >= data.size()) return Ending::CutShort;
    const std::uint8_t marker = data[at++];
    if (marker == 0xd9) return Ending::Whole;  // EOI
    if (marker == 0x00 || marker == 0xd8) return Ending::Malformed;
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // no length
    if (data.size() - at < 2) return Ending::CutShort;
    // The length includes its own two bytes, so anything below 2 is impossible, and adding it to
    // `at` lands just after the segment.
    const std::size_t length = be16(data, at);
    if (length < 2) return Ending::Malformed;
    if (data.size() - at < length) return Ending::CutShort;
    at += length;
    // Coded data follows the scan header without a length of its own, so its end has to be
    // searched for. The loop then goes on at the marker found, which allows for files with several
    // scans.
    if (marker == 0xda && !skip_scan_data(data, at)) return Ending::CutShort;  // SOS
  }
}

Ending ico_ending(Bytes data) {
  if (!starts_with(data, kIcoStart)) return Ending::Malformed;
  if (data.size() < 6) return Ending::CutShort;
  const std::size_t count = le16(data, 4);
  if (count == 0) return Ending::Malformed;
  // Six bytes of header and 16 for each entry: two images need at least 38 bytes.
  if (data.size() < 6 + 16 * count) return Ending::CutShort;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    // Held in 64 bits so that the sum of two 32-bit values cannot wrap around.
    const std::uint64_t stored = le32(data, entry + 8), offset = le32(data, entry + 12);
    if (offset + stored > data.size()) return Ending::CutShort;
    const Bytes image = data.subspan(std::size_t(offset), std::size_t(stored));
    if (starts_with(image, kPngSignature)) {
      if (const Ending ending = png_ending(image); ending != Ending::Whole) return ending;
      continue;
    }
    // A bitmap: its header, its palette, the colour rows and the mask rows,
    // each row padded to four bytes; the header's height counts both.
    if (data.size() - offset < 40) return Ending::CutShort;
    const Bytes dib = data.subspan(std::size_t(offset));
    const std::uint64_t header = le32(dib, 0);
    // Widened before abs, since the lowest 32-bit value has no positive counterpart in 32 bits.
    // The height may be negative, which marks rows stored from the top down.
    const std::uint64_t width = std::uint64_t(std::abs(std::int64_t(std::int32_t(le32(dib, 4)))));
    const std::uint64_t rows = std::uint64_t(std::abs(std::int64_t(std::int32_t(le32(dib, 8))))) / 2;
    const std::uint64_t bits = le16(dib, 14), compression = le32(dib, 16), colours = le32(dib, 32);
    if (header < 40 || width == 0 || rows == 0 || width > kMaxSide || rows > kMaxSide)
      return Ending::Malformed;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
      return Ending::Malformed;
    if (compression != 0 && compression != 3) return Ending::Malformed;
    // Palette entries take four bytes each, and a count of zero means the full palette: 4 bits
    // give 16 entries, or 64 bytes. Above 8 bits no palette is counted.
    const std::uint64_t palette =
        bits <= 8 ? 4 * (colours ? std::min<std::uint64_t>(colours, 256) : 1u << bits) : 0;
    const std::uint64_t masks = compression == 3 ? 12 : 0;
    // Rounds each row up to whole 32-bit words: 33 pixels at 1 bit take 8 bytes, not 5.
    const std::uint64_t colour_row = (width * bits + 31) / 32 * 4, mask_row = (width + 31) / 32 * 4;
    // For a 32 x 32 icon at 32 bits with a 40-byte header, this is 40 + (128 + 4) * 32 = 4264
    // bytes.
    const std::uint64_t needed = header + masks + palette + (colour_row + mask_row) * rows;
    if (needed > dib.size()) return Ending::CutShort;
  }
  return Ending::Whole;
}

Ending ending_of(Format format, Bytes data) {
  switch (format) {
    case Format::Png:
      return png_ending(data);
    case Format::Jpeg:
      return jpeg_ending(data);
    case Format::Ico:
      return ico_ending(data);
  }
  return Ending::Malformed;
}

}  // namespace yarvo::shell::image
