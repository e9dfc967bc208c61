/*
 * A pull reader over one JSON text: the caller peeks at the kind of the next value, reads it, and
 * walks a container by calling next_element or next_key until it returns false. position_ is the
 * single cursor. first_in_container_ holds one flag per open container, which gives both the
 * nesting depth and whether a comma is due. All faults end in fail_at, which throws, so a failing
 * read does not return.
 */
#include "game-client/src/manifest/strict_json.h"

#include "support/text.h"

namespace yarvo::game {

std::string JsonFault::text() const {
  return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

StrictJsonReader::StrictJsonReader(std::string_view text, std::size_t depth_limit)
    : text_(text), depth_limit_(depth_limit) {}

void StrictJsonReader::fail_at(std::size_t consumed, std::string description) const {
  JsonFault fault{std::move(description), 1, 0};
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < consumed && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++fault.line;
      line_start = i + 1;
    }
  }
  fault.column = consumed - line_start;
  throw JsonFaultError(std::move(fault));
}

void StrictJsonReader::fail(std::string description) const { fail_at(position_, std::move(description)); }

// Counts the offending character, which is still unread, as consumed, so the column points at it.
// At the end of the text it stays on the last character.
void StrictJsonReader::fail_at_next(std::string description) const {
  fail_at(std::min(position_ + 1, text_.size()), std::move(description));
}

// JSON allows just these four characters; isspace would also accept vertical tab and form feed.
void StrictJsonReader::skip_white_space() {
  while (!at_end()) {
    const char c = current();
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return;
    ++position_;
  }
}

// Judges by the first character alone, so "nope" counts as Null until read_null refuses it. It
// leaves the cursor on that character, and the read functions depend on this.
StrictJsonReader::Kind StrictJsonReader::peek() {
  skip_white_space();
  if (at_end()) fail("EOF while parsing a value");
  switch (current()) {
    case 'n':
      return Kind::Null;
    case 't':
    case 'f':
      return Kind::Bool;
    case '"':
      return Kind::String;
    case '[':
      return Kind::Array;
    case '{':
      return Kind::Object;
    default:
      if (current() == '-' || (current() >= '0' && current() <= '9')) return Kind::Number;
      fail_at_next("expected value");
  }
}

// What follows the word is not looked at here: in "nullx" the x is refused by the next separator
// check or by finish.
void StrictJsonReader::expect_literal(std::string_view word) {
  for (char c : word) {
    if (at_end()) fail("EOF while parsing a value");
    if (current() != c) fail_at_next("expected ident");
    ++position_;
  }
}

void StrictJsonReader::read_null() {
  if (peek() != Kind::Null) invalid_type("null");
  expect_literal("null");
}

bool StrictJsonReader::read_bool() {
  if (peek() != Kind::Bool) invalid_type("a boolean");
  if (current() == 't') {
    expect_literal("true");
    return true;
  }
  expect_literal("false");
  return false;
}

std::uint32_t StrictJsonReader::read_hex4() {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) fail("EOF while parsing a string");
    const char c = current();
    ++position_;
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      fail("invalid escape");
    }
  }
  return value;
}

std::string StrictJsonReader::read_string() {
  if (peek() != Kind::String) invalid_type("a string");
  ++position_;
  std::string out;
  while (true) {
    if (at_end()) fail("EOF while parsing a string");
    // Read as unsigned, since a signed char would make bytes from 0x80 up negative and send them
    // into the control character check.
    const auto c = static_cast<unsigned char>(current());
    if (c == '"') {
      ++position_;
      return out;
    }
    if (c < 0x20) fail_at_next("control character (\\u0000-\\u001F) found while parsing a string");
    if (c == '\\') {
      ++position_;
      if (at_end()) fail("EOF while parsing a string");
      const char escape = current();
      ++position_;
      switch (escape) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t code = read_hex4();
          if (code >= 0xDC00 && code <= 0xDFFF) fail("lone trailing surrogate in hex escape");
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (position_ + 1 >= text_.size() || text_[position_] != '\\' || text_[position_ + 1] != 'u') {
              fail("unexpected end of hex escape");
            }
            position_ += 2;
            const std::uint32_t low = read_hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
            // Each half carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, static_cast<char32_t>(code));
          break;
        }
        default:
          fail("invalid escape");
      }
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++position_;
      continue;
    }
    // One UTF-8 sequence, checked as a whole.
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    // The lead byte only suggests the length; is_valid_utf8 decides. A stray continuation byte
    // such as 0x80 is taken as length 2 and refused here.
    if (position_ + length > text_.size() || !is_valid_utf8(text_.substr(position_, length))) {
      fail_at_next("invalid unicode code point");
    }
    out.append(text_.substr(position_, length));
    position_ += length;
  }
}

// Checks the spelling and returns the literal unconverted, so the caller chooses the type and the
// range. Fraction replaces Negative, so -1.5 is a Fraction.
StrictJsonReader::Number StrictJsonReader::read_number() {
  if (peek() != Kind::Number) invalid_type("a number");
  const std::size_t start = position_;
  auto digit_here = [&] { return !at_end() && current() >= '0' && current() <= '9'; };
  NumberClass number_class = NumberClass::Unsigned;
  if (current() == '-') {
    number_class = NumberClass::Negative;
    ++position_;
  }
  if (!digit_here()) fail_at_next("invalid number");
  if (current() == '0') {
    ++position_;
    // A leading zero must stand alone: 0 and 0.5 go on, 01 is refused.
    if (digit_here()) fail_at_next("invalid number");
  } else {
    while (digit_here()) ++position_;
  }
  if (!at_end() && current() == '.') {
    number_class = NumberClass::Fraction;
    ++position_;
    if (!digit_here()) fail_at_next("invalid number");
    while (digit_here()) ++position_;
  }
  if (!at_end() && (current() == 'e' || current() == 'E')) {
    // An exponent makes the number a Fraction even when its value is whole, as in 1e3.
    number_class = NumberClass::Fraction;
    ++position_;
    if (!at_end() && (current() == '+' || current() == '-')) ++position_;
    if (!digit_here()) fail_at_next("invalid number");
    while (digit_here()) ++position_;
  }
  return Number{text_.substr(start, position_ - start), number_class};
}

void StrictJsonReader::enter() {
  // Checked before the push, so exactly depth_limit_ containers may be open at once. This also
  // bounds the recursion in skip_value.
  if (first_in_container_.size() >= depth_limit_) fail_at_next("recursion limit exceeded");
  ++position_;
  first_in_container_.push_back(true);
}

void StrictJsonReader::begin_array() {
  if (peek() != Kind::Array) invalid_type("a sequence");
  enter();
}

// When it returns true, the caller must read the element completely before calling again. When it
// returns false, the closing bracket is consumed and the container's flag removed, so a further
// call would act on the enclosing container.
bool StrictJsonReader::next_element() {
  skip_white_space();
  if (at_end()) fail("EOF while parsing a list");
  if (current() == ']') {
    ++position_;
    first_in_container_.pop_back();
    return false;
  }
  // A comma is due before every element but the first. In [,1] none is asked for, and reading the
  // element then fails on the comma.
  if (!first_in_container_.back()) {
    if (current() != ',') fail_at_next("expected `,` or `]`");
    ++position_;
    skip_white_space();
    if (!at_end() && current() == ']') fail_at_next("trailing comma");
  }
  // Set before the element is read. A nested container pushes its own flag and removes it when it
  // closes, so back() belongs to this container again afterwards.
  first_in_container_.back() = false;
  return true;
}

void StrictJsonReader::begin_object() {
  if (peek() != Kind::Object) invalid_type("a map");
  enter();
}

// Follows the same comma rules as next_element, then also reads the key and the colon, leaving the
// cursor before the value. `key` is not changed when the object ends.
bool StrictJsonReader::next_key(std::string& key) {
  skip_white_space();
  if (at_end()) fail("EOF while parsing an object");
  if (current() == '}') {
    ++position_;
    first_in_container_.pop_back();
    return false;
  }
  if (!first_in_container_.back()) {
    if (current() != ',') fail_at_next("expected `,` or `}`");
    ++position_;
    skip_white_space();
    if (!at_end() && current() == '}') fail_at_next("trailing comma");
  }
  first_in_container_.back() = false;
  skip_white_space();
  if (at_end()) fail("EOF while parsing an object");
  // Checked ahead of read_string so that the fault speaks of a key and not of a wrong value type.
  if (current() != '"') fail_at_next("key must be a string");
  key = read_string();
  skip_white_space();
  if (at_end()) fail("EOF while parsing an object");
  if (current() != ':') fail_at_next("expected `:`");
  ++position_;
  return true;
}

// Skipped values are still parsed in full, so a bad escape or number under an unknown key fails
// the document.
void StrictJsonReader::skip_value() {
  switch (peek()) {
    case Kind::Null:
      read_null();
      return;
    case Kind::Bool:
      read_bool();
      return;
    case Kind::Number:
      read_number();
      return;
    case Kind::String:
      read_string();
      return;
    case Kind::Array:
      begin_array();
      while (next_element()) skip_value();
      return;
    case Kind::Object: {
      begin_object();
      std::string key;
      while (next_key(key)) skip_value();
      return;
    }
  }
}

// Only white space may follow the root value, so "{} x" is refused.
void StrictJsonReader::finish() {
  skip_white_space();
  if (!at_end()) fail_at_next("trailing characters");
}

// Does not return. A scalar is read first so that the message can quote it, as in "invalid type:
// boolean `true`, expected u32"; if the scalar is itself malformed, that fault is reported
// instead.
void StrictJsonReader::invalid_type(const std::string& expectation) {
  std::string found;
  switch (peek()) {
    case Kind::Null:
      expect_literal("null");
      found = "null";
      break;
    case Kind::Bool: {
      const bool value = current() == 't';
      expect_literal(value ? "true" : "false");
      found = value ? "boolean `true`" : "boolean `false`";
      break;
    }
    case Kind::Number: {
      const Number number = read_number();
      found = (number.number_class == NumberClass::Fraction ? "floating point `" : "integer `") +
              std::string(number.literal) + "`";
      break;
    }
    case Kind::String: {
      const std::string value = read_string();
      found = "string \"" + value + "\"";
      break;
    }
    // Containers are not read, so the position is that of the opening bracket. No break is needed,
    // because fail_at_next throws.
    case Kind::Array:
      fail_at_next("invalid type: sequence, expected " + expectation);
    case Kind::Object:
      fail_at_next("invalid type: map, expected " + expectation);
  }
  fail("invalid type: " + found + ", expected " + expectation);
}

}  // namespace yarvo::game
