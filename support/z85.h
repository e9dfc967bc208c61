#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace yarvo {

// Z85 text of bytes whose count is a multiple of 4 (empty otherwise).
std::string z85_encode(std::span<const std::uint8_t> bytes);

// Bytes of a Z85 text whose length is a multiple of 5; nothing when invalid.
std::optional<std::vector<std::uint8_t>> z85_decode(const std::string& text);

}  // namespace yarvo
