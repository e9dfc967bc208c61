#include "bench/plugins/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace yarvo::bench {
namespace {

// Image data goes out in IDAT chunks of this size, as encoders commonly split it.
constexpr std::size_t kIdatChunk = 64 << 10;
// Zeros deflated once and then repeated; larger blocks waste fewer bytes on
// the flush marker that ends each.
constexpr std::size_t kZeroBlock = 16 << 20;

[[noreturn]] void zlib_failed(const char* what, int code) {
  (void)std::fprintf(stderr, "png writer: zlib %s failed (%d)\n", what, code);
  std::exit(2);
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  put_u32(out, std::uint32_t(data.size()));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers the type and the data, not the length.
  const uLong crc = crc32_z(0, out.data() + type_at, out.size() - type_at);
  put_u32(out, std::uint32_t(crc));
}

std::vector<std::uint8_t> png_file(std::uint32_t width, std::uint32_t height,
                                   std::span<const std::uint8_t> zlib_stream) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put_u32(header, width);
  put_u32(header, height);
  // 8 bits a channel, colour type 6 (RGBA), deflate, adaptive filters, no interlace.
  header.insert(header.end(), {8, 6, 0, 0, 0});
  put_chunk(out, "IHDR", header);
  for (std::size_t at = 0; at < zlib_stream.size(); at += kIdatChunk) {
    put_chunk(out, "IDAT", zlib_stream.subspan(at, std::min(kIdatChunk, zlib_stream.size() - at)));
  }
  put_chunk(out, "IEND", {});
  return out;
}

// Feeds `input` to the deflater with `flush` and keeps everything it writes.
void deflate_into(z_stream& stream, std::span<const std::uint8_t> input, int flush,
                  std::vector<std::uint8_t>& out) {
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = uInt(input.size());
  std::uint8_t buffer[64 << 10];
  do {
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    const int code = deflate(&stream, flush);
    if (code == Z_STREAM_ERROR) zlib_failed("deflate", code);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
  } while (stream.avail_out == 0);
}

// A zlib stream of zeros, made without deflating them all: after a sync
// flush the output is byte-aligned, and a block of deflated zeros refers only
// to the zeros before it, so the same block stands for the next zeros too.
// `more_blocks` says, from the bytes so far, whether to add another block.
template <class MoreBlocks>
std::vector<std::uint8_t> zlib_zeros(std::size_t first_zeros, MoreBlocks more_blocks) {
  z_stream stream{};
  if (const int code = deflateInit(&stream, Z_BEST_COMPRESSION); code != Z_OK)
    zlib_failed("deflateInit", code);
  const std::vector<std::uint8_t> zeros(std::max(first_zeros, kZeroBlock), 0);
  std::vector<std::uint8_t> out;
  deflate_into(stream, std::span(zeros).first(first_zeros), Z_SYNC_FLUSH, out);
  std::vector<std::uint8_t> block;
  deflate_into(stream, std::span(zeros).first(kZeroBlock), Z_SYNC_FLUSH, block);
  deflateEnd(&stream);
  std::uint64_t count = first_zeros;
  while (more_blocks(out.size(), count)) {
    out.insert(out.end(), block.begin(), block.end());
    count += kZeroBlock;
  }
  // The last block: final, fixed codes, nothing but its end code.
  out.insert(out.end(), {0x03, 0x00});
  // Adler-32 of zeros: the first sum stays 1, the second gains 1 a byte.
  put_u32(out, std::uint32_t((count % 65521) << 16 | 1));
  return out;
}

}  // namespace

std::vector<std::uint8_t> png_of_pixels(std::uint32_t width, std::uint32_t height,
                                        std::span<const std::uint8_t> rgba) {
  const std::size_t row = std::size_t(width) * 4;
  std::vector<std::uint8_t> rows;
  rows.reserve((row + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    rows.push_back(0);  // filter: none
    const auto line = rgba.subspan(y * row, row);
    rows.insert(rows.end(), line.begin(), line.end());
  }
  uLongf size = compressBound(uLong(rows.size()));
  std::vector<std::uint8_t> stream(size);
  if (const int code = compress2(stream.data(), &size, rows.data(), uLong(rows.size()), Z_BEST_SPEED);
      code != Z_OK) {
    zlib_failed("compress2", code);
  }
  stream.resize(size);
  return png_file(width, height, stream);
}

std::vector<std::uint8_t> png_of_zero_rows(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t total = std::uint64_t(height) * (1 + std::uint64_t(width) * 4);
  // The rest after whole blocks goes first, so the count comes out exact.
  std::uint64_t first = total % kZeroBlock;
  if (first == 0) first = std::min<std::uint64_t>(total, kZeroBlock);
  return png_file(width, height, zlib_zeros(std::size_t(first), [total](std::size_t, std::uint64_t count) {
                    return count < total;
                  }));
}

std::vector<std::uint8_t> png_of_deflated_zeros(std::uint32_t width, std::uint32_t height,
                                                std::size_t deflated_bytes) {
  return png_file(width, height, zlib_zeros(kZeroBlock, [deflated_bytes](std::size_t size, std::uint64_t) {
                    return size < deflated_bytes;
                  }));
}

}  // namespace yarvo::bench
