#pragma once

// What the image plugin checks before and after a decode, on the bytes
// alone: the sizes it takes, the format by the first bytes, and whether the
// data reaches the end of the image. The decoders accept data that stops
// early and fill the missing rows with grey, so an image cut in transfer
// would pass for a whole one. No GTK; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "support/result.h"
#include "window-shell/core/page/page_limits.h"

namespace yarvo::shell::image {

// The pixels of one image and the bytes of one file: the main loop carries
// an image's pixels to the page as text, and a page's byte body (the
// bridge takes no larger one) to us, at some 5 and 8 ms a MiB here, so
// these bound how long one call holds it.
inline constexpr std::uint64_t kMaxSide = 16384;
inline constexpr std::uint64_t kMaxPixelBytes = 32u << 20;
inline constexpr std::uint64_t kMaxInputBytes = page_limits::kByteBodyBytes;

std::string mib(std::uint64_t bytes);

// What an image of that size takes decoded, four bytes a pixel.
inline std::uint64_t decoded_bytes(std::uint64_t width, std::uint64_t height) { return width * height * 4; }

// Nothing is allocated for an image that fails this.
Result<Unit> check_dimensions(std::uint64_t width, std::uint64_t height);

enum class Format { Png, Jpeg, Ico };
// The loader's name of the format, which the error texts use too.
const char* format_name(Format format);
// The three formats we decode, told by their first bytes.
std::optional<Format> format_of(std::span<const std::uint8_t> data);

enum class Ending {
  Whole,      // the data reaches the format's end of the image
  CutShort,   // the data ends before the image does
  Malformed,  // the structure the walk follows is broken
};
// PNG: the chunks, by their length fields, reach IEND.
Ending png_ending(std::span<const std::uint8_t> data);
// JPEG: the segments reach the first scan, and the entropy-coded data of
// every scan (progressive files have several) is followed, to EOI.
Ending jpeg_ending(std::span<const std::uint8_t> data);
// ICO: the directory, and every image it lists: the bytes the directory
// gives it, and what its bitmap header says the pixels and mask take (or
// the PNG walk for an image stored as PNG).
Ending ico_ending(std::span<const std::uint8_t> data);
Ending ending_of(Format format, std::span<const std::uint8_t> data);

}  // namespace yarvo::shell::image
