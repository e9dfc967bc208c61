#pragma once

// What a window shows right now, read from the X server: fast enough to
// poll while a deadline runs (a screenshot tool takes a good part of a
// second per look).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace yarvo::screen {

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
};

// How many pixels of the window (its X id, as xdotool writes it) have
// exactly this colour; nothing when the window cannot be read (gone,
// unmapped, a visual other than 24-bit true colour).
std::optional<std::size_t> pixels_of(const std::string& window_id, Rgb colour);

}  // namespace yarvo::screen
