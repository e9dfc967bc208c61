#include "tests/support/image_fixtures.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
// clang-format on
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace yarvo::testing {
namespace {

void put_be32(ImageBytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

ImageBytes deflate_all(const ImageBytes& raw) {
  uLongf size = compressBound(uLong(raw.size()));
  ImageBytes out(size);
  if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(size);
  return out;
}

// `count` zeros as raw deflate blocks that stand alone (no reference
// before their start) and end on a byte boundary, none of them final.
ImageBytes deflate_piece(std::size_t count) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  ImageBytes zeros(count), out(count / 64 + 1024);
  stream.next_in = zeros.data();
  stream.avail_in = uInt(count);
  stream.next_out = out.data();
  stream.avail_out = uInt(out.size());
  deflate(&stream, Z_FULL_FLUSH);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out;
}

// A zlib stream of `total` zeros, or its first `limit` bytes, in time that
// grows with its compressed size: one piece of zeros repeated, the piece
// for the rest, then the final empty block and the checksum (Adler-32 of n
// zeros is 1 and n mod 65521).
ImageBytes deflated_zeros(std::uint64_t total, std::size_t limit) {
  constexpr std::size_t kPiece = 1u << 20;
  const ImageBytes piece = deflate_piece(kPiece);
  ImageBytes out = {0x78, 0xda};
  std::uint64_t written = 0;
  for (; written + kPiece <= total && out.size() < limit; written += kPiece)
    out.insert(out.end(), piece.begin(), piece.end());
  if (out.size() >= limit) {
    out.resize(limit);
    return out;
  }
  const ImageBytes rest = deflate_piece(std::size_t(total - written));
  out.insert(out.end(), rest.begin(), rest.end());
  out.push_back(0x03);  // a final fixed-Huffman block with nothing in it
  out.push_back(0x00);
  put_be32(out, std::uint32_t((total % 65521) << 16 | 1));
  return out;
}

}  // namespace

ImageBytes png_chunk(const std::string& type, const ImageBytes& data) {
  ImageBytes out;
  out.reserve(12 + data.size());
  put_be32(out, std::uint32_t(data.size()));
  for (const char letter : type) out.push_back(std::uint8_t(letter));
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers the type and the data (crc32 of a null buffer would be
  // the initial value, not the running one).
  const uLong crc = crc32(0, out.data() + 4, uInt(out.size() - 4));
  put_be32(out, std::uint32_t(crc));
  return out;
}

ImageBytes png_file(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                    const ImageBytes& idat, bool with_end) {
  ImageBytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  ImageBytes header;
  put_be32(header, width);
  put_be32(header, height);
  header.insert(header.end(), {8, colour_type, 0, 0, 0});
  for (const ImageBytes& chunk : {png_chunk("IHDR", header), png_chunk("IDAT", idat)})
    out.insert(out.end(), chunk.begin(), chunk.end());
  if (with_end) {
    const ImageBytes end = png_chunk("IEND", {});
    out.insert(out.end(), end.begin(), end.end());
  }
  return out;
}

ImageBytes patterned_png(std::uint32_t width, std::uint32_t height) {
  ImageBytes raw;
  raw.reserve(std::size_t(height) * (1 + width * 4));
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (std::uint32_t x = 0; x < width * 4; ++x) raw.push_back(std::uint8_t((x * 7919 + y * 104729) >> 5));
  }
  return png_file(width, height, 6, deflate_all(raw));
}

ImageBytes zero_png(std::uint32_t width, std::uint32_t height) {
  // Each row is its filter byte (0: none) and its pixels, all zeros.
  const std::uint64_t raw = std::uint64_t(height) * (1 + std::uint64_t(width) * 4);
  return png_file(width, height, 6, deflated_zeros(raw, SIZE_MAX));
}

ImageBytes inflate_bomb(std::uint32_t width, std::uint32_t height, std::size_t deflated) {
  return png_file(width, height, 6, deflated_zeros(std::uint64_t(1) << 60, deflated), false);
}

ImageBytes progressive_jpeg(int width, int height) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(std::size_t(width) * 3);
  while (info.next_scanline < info.image_height) {
    for (std::size_t x = 0; x < row.size(); ++x)
      row[x] = JSAMPLE((x * 13 + std::size_t(info.next_scanline) * 7) & 255);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  ImageBytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

ImageBytes cut(const ImageBytes& bytes, std::size_t size) {
  return ImageBytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(size, bytes.size())));
}

std::string as_string(const ImageBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace yarvo::testing
