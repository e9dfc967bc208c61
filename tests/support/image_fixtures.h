#pragma once

// Image files made at test time: PNGs written chunk by chunk (so a test can
// make what no encoder would: a header that lies, data that stops), long
// runs of deflated zeros made in constant time, and a progressive JPEG.

#include <cstdint>
#include <string>
#include <vector>

namespace yarvo::testing {

using ImageBytes = std::vector<std::uint8_t>;

// One PNG chunk: length, type, data, CRC.
ImageBytes png_chunk(const std::string& type, const ImageBytes& data);
// A PNG: the signature, IHDR (8 bits a sample; colour type 6 is RGBA, 2 is
// RGB), one IDAT of `idat`, then IEND unless `with_end` is false.
ImageBytes png_file(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                    const ImageBytes& idat, bool with_end = true);
// A whole RGBA PNG whose pixels vary, so that any part cut off matters.
ImageBytes patterned_png(std::uint32_t width, std::uint32_t height);
// A whole RGBA PNG of zeros, at about a thousandth of its decoded size.
ImageBytes zero_png(std::uint32_t width, std::uint32_t height);
// The inflate bomb: a header that claims width x height RGBA, then an
// IDAT of `deflated` bytes of deflated zeros, and no more.
ImageBytes inflate_bomb(std::uint32_t width, std::uint32_t height, std::size_t deflated);
// A progressive JPEG (several scans) of varying pixels.
ImageBytes progressive_jpeg(int width, int height);

// The first `size` bytes.
ImageBytes cut(const ImageBytes& bytes, std::size_t size);
std::string as_string(const ImageBytes& bytes);

}  // namespace yarvo::testing
