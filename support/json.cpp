/*
 * Reads JSON text without throwing and writes values back compactly through nlohmann, next to a
 * hand-written escaper that appends to a string the caller owns. The two paths share no state.
 */
#include "support/json.h"

#include <cmath>

namespace yarvo {

Json parse_json_text(std::string_view text, const Json::parser_callback_t& watch) {
  if (text.find('\0') != std::string_view::npos) return Json(Json::value_t::discarded);
  return Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
}

Json json_number(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

// nlohmann already writes non-finite numbers as null; the replace handler
// keeps a stray invalid byte from turning an answer into an exception.
std::string to_compact_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_compact_json(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// Plain bytes are copied in runs: plain_from marks the first byte not yet written, and an escape
// first flushes the run before it. For `a"b`, the quote at index 1 flushes `a` and moves
// plain_from to 2; the append after the loop adds `b`.
void append_json_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, or UTF-8 bytes from 0x80 up could compare as negative and be escaped as controls.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(plain_from, i - plain_from));
    plain_from = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.substr(plain_from));
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  append_json_escaped(out, text);
  out += '"';
}

}  // namespace yarvo
