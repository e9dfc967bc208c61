/*
 * Validates, repairs, decodes and encodes UTF-8, and trims, splits and lower-cases text. One
 * private scanner decides what a well-formed sequence is, and the functions that validate, repair,
 * decode or cut a stream walk their input with it, so they agree on what is valid. Unicode
 * trimming and splitting build on the decoder and see one code point or one invalid byte at a
 * time. No state is kept between calls. The trimming and splitting functions return views into the
 * caller's text, which must outlive them.
 */
#include "support/text.h"

namespace yarvo {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at `pos`, or 0 with `invalid_length`
// set to the length of the maximal invalid subpart (at least 1).
std::size_t valid_sequence_length(std::string_view s, std::size_t pos, std::size_t& invalid_length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // `pos` must be inside `s`: the lead byte is read without a bounds check.
  const unsigned char lead = byte(pos);
  invalid_length = 1;
  if (lead < 0x80) return 1;
  std::size_t need;
  // Only the second byte can have a narrower range than 80 to BF. E0 and F0 raise the lower bound
  // to keep out overlong forms, ED lowers the upper bound to keep out surrogates (U+D800 would be
  // ED A0 80), and F4 stops at U+10FFFF.
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    // The text ends inside the sequence: for E2 82 at the end, `i` reaches 2 and both bytes form
    // the invalid subpart.
    if (pos + i >= s.size()) {
      invalid_length = i;
      return 0;
    }
    const unsigned char next = byte(pos + i);
    const unsigned char lo = i == 1 ? lower : 0x80;
    const unsigned char hi = i == 1 ? upper : 0xBF;
    // The offending byte is not counted, because it may start a character itself: E2 41 gives
    // length 1, and the "A" is read next.
    if (next < lo || next > hi) {
      invalid_length = i;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

std::size_t complete_utf8_length(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t invalid_length = 0;
    const std::size_t length = valid_sequence_length(bytes, pos, invalid_length);
    if (length == 0) {
      const auto lead = static_cast<unsigned char>(bytes[pos]);
      // Reaching the end exactly means bytes ran out. A wrong byte would itself lie at `pos +
      // invalid_length`, inside the input, so E2 82 counts as cut short and E2 41 does not.
      const bool cut_short = lead >= 0xC2 && lead <= 0xF4 && pos + invalid_length == bytes.size();
      return cut_short ? pos : bytes.size();
    }
    pos += length;
  }
  return pos;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t invalid = 0;
    const std::size_t length = valid_sequence_length(bytes, pos, invalid);
    if (length) {
      out.append(bytes.substr(pos, length));
      pos += length;
    } else {
      // One replacement stands for the whole subpart, so "a", E2 82, "z" becomes five bytes: the
      // text can grow past the reserved size.
      out.append(kReplacement);
      pos += invalid;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t invalid = 0;
    const std::size_t length = valid_sequence_length(bytes, pos, invalid);
    if (!length) return false;
    pos += length;
  }
  return true;
}

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // U+2000 to U+200A are all spaces. kInvalidUnit falls outside the set, which is why trimming
      // and splitting treat invalid bytes as text.
      return c >= 0x2000 && c <= 0x200A;
  }
}

char32_t decode_utf8_at(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return kInvalidUnit;
  std::size_t invalid = 0;
  const std::size_t length = valid_sequence_length(text, pos, invalid);
  if (length == 0) {
    // Advances one byte, unlike lossy_utf8, which skips the whole invalid subpart.
    ++pos;
    return kInvalidUnit;
  }
  const auto lead = static_cast<unsigned char>(text[pos]);
  // The shift leaves the payload bits of the lead byte: 1F, 0F or 07 for lengths 2, 3 and 4. E2 82
  // AC starts as 2, then becomes 82 and finally 20AC (all hex).
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  pos += length;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_unicode_white_space(decode_utf8_at(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Walks back over continuation bytes to a possible lead byte. U+3000 is E3 80 80, so `start`
    // ends three bytes before `end`.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    // A stray byte after the last whole character is a unit of its own.
    if (!is_unicode_white_space(decode_utf8_at(text, probe)) || probe != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  // npos means that no piece is open. A piece opens at the first character that is not white space
  // and closes at the next white space, so a run of spaces yields no empty pieces.
  std::size_t piece_start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t here = pos;
    const bool space = is_unicode_white_space(decode_utf8_at(text, pos));
    if (space && piece_start != std::string_view::npos) {
      pieces.push_back(text.substr(piece_start, here - piece_start));
      piece_start = std::string_view::npos;
    } else if (!space && piece_start == std::string_view::npos) {
      piece_start = here;
    }
  }
  if (piece_start != std::string_view::npos) pieces.push_back(text.substr(piece_start));
  return pieces;
}

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto begin = text.find_first_not_of(kSpace);
  // Text of white space alone ends here, so the search from the back below always finds a
  // character.
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(kSpace);
  return text.substr(begin, end - begin + 1);
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ascii_lower(c);
  return lower;
}

}  // namespace yarvo
