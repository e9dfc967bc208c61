#pragma once

// Percent-encoding pieces shared by the URL parser and its host parser.

#include <string>
#include <string_view>

namespace yarvo::url_detail {

// The URL Standard's percent-encode sets; each one includes the one before it
// except where noted.
enum class EncodeSet {
  c0_control,     // C0 controls and everything above "~"
  fragment,       // c0_control + space " < > `
  query,          // c0_control + space " # < >
  special_query,  // query + '
  path,           // query + ? ^ ` { }
  userinfo,       // path + / : ; = @ [ \ ] |
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `bytes`, writing each byte of the set as "%XX" (upper-case hex).
// Bytes of UTF-8 sequences are all above "~", so encoding byte by byte is the
// same as encoding code point by code point.
void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set);

// Replaces every "%XX" with its byte; a "%" not followed by two hex digits
// stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace yarvo::url_detail
