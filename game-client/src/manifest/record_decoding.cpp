/*
 * Reads typed values from a StrictJsonReader: records described by a field table, bounded integers
 * and optional strings. Each function consumes exactly one value and leaves the reader just after
 * it. A fault throws from inside the reader, so the lines after a check can rely on it.
 */
#include "game-client/src/manifest/record_decoding.h"

#include <charconv>
#include <vector>

namespace yarvo::game {

void read_record(StrictJsonReader& reader, std::string_view record_name, std::span<const FieldSpec> fields) {
  const std::string expectation = "struct " + std::string(record_name);
  const auto kind = reader.peek();
  if (kind == StrictJsonReader::Kind::Array) {
    reader.begin_array();
    for (std::size_t index = 0; index < fields.size(); ++index) {
      if (!reader.next_element()) {
        // The array ended early, so every field not yet read must allow that. ["u"] for a
        // PartEntry fails with "invalid length 1, expected struct PartEntry with 3 elements".
        for (std::size_t rest = index; rest < fields.size(); ++rest) {
          if (!fields[rest].seq_default) {
            reader.fail("invalid length " + std::to_string(index) + ", expected " + expectation + " with " +
                        std::to_string(fields.size()) + " elements");
          }
        }
        return;  // the closing bracket is read
      }
      fields[index].read(reader);
    }
    // This call is needed even when all fields are read, because it also consumes the closing
    // bracket.
    if (reader.next_element()) reader.fail("trailing characters");
    return;
  }
  if (kind != StrictJsonReader::Kind::Object) reader.invalid_type(expectation);

  std::vector<bool> seen(fields.size(), false);
  reader.begin_object();
  std::string key;
  while (reader.next_key(key)) {
    std::size_t index = 0;
    while (index < fields.size() && fields[index].name != key) ++index;
    if (index == fields.size()) {
      // The value must be consumed, or next_key would meet it where it expects a comma or a brace.
      reader.skip_value();
      continue;
    }
    if (seen[index]) reader.fail("duplicate field `" + key + "`");
    seen[index] = true;
    fields[index].read(reader);
  }
  for (std::size_t index = 0; index < fields.size(); ++index) {
    // An optional field that is absent keeps the value its struct was created with.
    if (!seen[index] && fields[index].required) {
      reader.fail("missing field `" + std::string(fields[index].name) + "`");
    }
  }
}

std::uint64_t read_unsigned(StrictJsonReader& reader, std::uint64_t max, std::string_view type_name) {
  if (reader.peek() != StrictJsonReader::Kind::Number) reader.invalid_type(std::string(type_name));
  const auto number = reader.read_number();
  // The class follows the spelling, so 1.0 and 1e3 are refused although they are whole numbers.
  if (number.number_class == StrictJsonReader::NumberClass::Fraction) {
    reader.fail("invalid type: floating point `" + std::string(number.literal) + "`, expected " +
                std::string(type_name));
  }
  std::uint64_t value = 0;
  const char* begin = number.literal.data();
  const char* end = begin + number.literal.size();
  const bool negative = number.number_class == StrictJsonReader::NumberClass::Negative;
  const auto parsed = std::from_chars(negative ? begin + 1 : begin, end, value);
  // Two limits apply: 18446744073709551616 does not fit 64 bits and sets ec, while 4294967296
  // parses but exceeds a u32 `max`. Any minus sign is refused, so -0 is too.
  if (negative || parsed.ec != std::errc() || value > max) {
    reader.fail("invalid value: integer `" + std::string(number.literal) + "`, expected " +
                std::string(type_name));
  }
  return value;
}

std::optional<std::string> read_optional_string(StrictJsonReader& reader) {
  const auto kind = reader.peek();
  if (kind == StrictJsonReader::Kind::Null) {
    reader.read_null();
    return std::nullopt;
  }
  if (kind != StrictJsonReader::Kind::String) reader.invalid_type("a string");
  return reader.read_string();
}

}  // namespace yarvo::game
