#pragma once

// PNG files made at run time for the image rows: a real image of given
// pixels, and files of all-zero image data that claim a size far larger than
// their bytes (the shape of an inflate bomb). Only what a decoder needs is
// written: the signature, IHDR, IDAT chunks and IEND, each with its CRC.

#include <cstdint>
#include <span>
#include <vector>

namespace yarvo::bench {

// A PNG of 8-bit RGBA pixels, rows top down, deflated at zlib's fastest level.
std::vector<std::uint8_t> png_of_pixels(std::uint32_t width, std::uint32_t height,
                                        std::span<const std::uint8_t> rgba);

// A PNG whose header claims `width` x `height` RGBA pixels and whose image
// data is every row of that size, all zeros (filter byte and pixels).
std::vector<std::uint8_t> png_of_zero_rows(std::uint32_t width, std::uint32_t height);

// A PNG whose header claims `width` x `height` RGBA pixels and whose image
// data is deflated zeros of about `deflated_bytes` bytes: far fewer rows
// than claimed, each of which inflates to about a thousand times its size.
std::vector<std::uint8_t> png_of_deflated_zeros(std::uint32_t width, std::uint32_t height,
                                                std::size_t deflated_bytes);

}  // namespace yarvo::bench
