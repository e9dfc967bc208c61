/*
 * Percent-encodes and decodes the raw bytes of URL parts. Encoding asks in_encode_set about each
 * byte, and the larger sets are built by joining the helper predicates. Decoding uses none of the
 * sets, so it also undoes escapes that no set here would have produced.
 */
#include "support/url_encoding.h"

namespace yarvo::url_detail {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool in_query_extras(unsigned char c) { return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; }

bool in_path_extras(unsigned char c) { return c == '?' || c == '^' || c == '`' || c == '{' || c == '}'; }

// The range from '[' to '^' also takes in the backslash and ']'.
bool in_userinfo_extras(unsigned char c) {
  return c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
}

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) {
  // Settled here for every set, so the cases below deal with printable ASCII only.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query:
      return in_query_extras(c);
    case EncodeSet::special_query:
      return in_query_extras(c) || c == '\'';
    case EncodeSet::path:
      return in_query_extras(c) || in_path_extras(c);
    case EncodeSet::userinfo:
      return in_query_extras(c) || in_path_extras(c) || in_userinfo_extras(c);
  }
  return true;
}

void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : bytes) {
    // Unsigned, because a negative char shifted right would index before kHex.
    auto c = static_cast<unsigned char>(ch);
    if (in_encode_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound keeps both digits inside the text, so a final "%4" is copied unchanged. Output is
    // not scanned again: "%2541" gives "%41", not "A".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace yarvo::url_detail
