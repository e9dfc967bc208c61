#include <array>
#include <cstdint>

#include "src/downloads/download_slot.h"

namespace yarvo::downloads {

namespace {

// Every byte's meaning: 0-63 its alphabet value; the rest have bit 6 set, so
// one OR over four lookups tells whether a group is plain alphabet.
constexpr std::uint8_t kSkip = 64;
constexpr std::uint8_t kEnd = 65;
constexpr std::uint8_t kBad = 66;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kBad;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  for (const char blank : {'\t', '\n', '\r', ' '}) table[static_cast<unsigned char>(blank)] = kSkip;
  table['='] = kEnd;
  return table;
}

constexpr auto kTable = make_table();

}  // namespace

Result<std::string> decode_base64_chunk(std::string_view text) {
  std::string out;
  out.resize(text.size() / 4 * 3 + 3);
  auto* const start = reinterpret_cast<unsigned char*>(out.data());
  unsigned char* o = start;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();

  std::uint32_t bits_value = 0;
  int bit_count = 0;
  while (p < end) {
    // Whole groups of four alphabet characters go three bytes at a time while
    // no bits are pending; blanks and the odd tail take the slow path.
    if (bit_count == 0) {
      while (end - p >= 4) {
        const std::uint32_t a = kTable[p[0]], b = kTable[p[1]], c = kTable[p[2]], d = kTable[p[3]];
        if ((a | b | c | d) >= 64) break;
        const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
        o[0] = static_cast<unsigned char>(group >> 16);
        o[1] = static_cast<unsigned char>(group >> 8);
        o[2] = static_cast<unsigned char>(group);
        o += 3;
        p += 4;
      }
      if (p == end) break;
    }
    const std::uint8_t value = kTable[*p++];
    if (value < 64) {
      bits_value = bits_value << 6 | value;
      bit_count += 6;
      if (bit_count >= 8) {
        bit_count -= 8;
        *o++ = static_cast<unsigned char>(bits_value >> bit_count);
        bits_value &= (1u << bit_count) - 1;
      }
    } else if (value == kEnd) {
      break;
    } else if (value == kBad) {
      return Err{"bad base64"};
    }
  }
  out.resize(static_cast<std::size_t>(o - start));
  return out;
}

}  // namespace yarvo::downloads
