#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace yarvo {

// Bytes read as UTF-8 with every maximal invalid subpart replaced by one
// U+FFFD, the way paths and tool output become display text.
std::string lossy_utf8(std::string_view bytes);

// True when the bytes are valid UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view bytes);

// True for the characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Trims Unicode white space from both ends; invalid bytes are never white
// space.
std::string_view trim_unicode(std::string_view text);

// Splits at runs of Unicode white space, dropping empty pieces.
std::vector<std::string_view> split_unicode_white_space(std::string_view text);

// Trims ASCII white space (space, \t, \n, \v, \f, \r) from both ends.
std::string_view trim_ascii(std::string_view text);

// Lower-cases A to Z only: for names and tokens compared the ASCII way,
// whatever the locale.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);

// How much of a stream's bytes can go out now: all of them, except a UTF-8
// character that was valid so far and is cut short at the end (its rest is
// in the next read). Invalid bytes go out at once, to be replaced.
std::size_t complete_utf8_length(std::string_view bytes);

// Decodes one code point at `pos` and advances `pos` past it. A cut-short
// or invalid sequence is one invalid unit of one byte, kInvalidUnit; `pos`
// never moves past the end (at the end it gives kInvalidUnit and stays).
inline constexpr char32_t kInvalidUnit = 0xFFFD;
char32_t decode_utf8_at(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t c);

}  // namespace yarvo
