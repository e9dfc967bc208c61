/*
 * Writes text as a script string literal, one decoded character at a time, with
 * needs_unicode_escape deciding which characters may not appear raw.
 */
#include "src/core/script_literal.h"

#include <unicode/uchar.h>

#include <cstdio>

#include "support/text.h"

namespace yarvo::core {

namespace {

bool needs_unicode_escape(char32_t c) {
  const auto code_point = static_cast<UChar32>(c);
  switch (u_charType(code_point)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SURROGATE:
      return true;
    case U_SPACE_SEPARATOR:
      return c != U' ';
    default:
      return u_hasBinaryProperty(code_point, UCHAR_GRAPHEME_EXTEND);
  }
}

}  // namespace

std::string script_string_literal(std::string_view utf8_text) {
  const std::string text = lossy_utf8(utf8_text);
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    // Decoding moves pos past the character, which is the loop's only advance; start remembers
    // where it began so that its bytes can be copied unchanged.
    const char32_t c = decode_utf8_at(text, pos);
    switch (c) {
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      default:
        break;
    }
    if (needs_unicode_escape(c)) {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
      out += escape;
    } else {
      out.append(text, start, pos - start);
    }
  }
  out += '"';
  return out;
}

}  // namespace yarvo::core
