#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game-client/src/manifest/strict_json.h"
#include "support/result.h"

namespace yarvo::game {

// One field of a record read by `read_record`.
struct FieldSpec {
  std::string_view name;
  bool required;     // a missing key in the object form is refused
  bool seq_default;  // may be left off the end of the array form
  std::function<void(StrictJsonReader&)> read;
};

// Reads a record written as an object (keys matched exactly, unknown keys
// skipped, a key twice refused, required keys checked in field order) or as
// an array of its values in field order.
void read_record(StrictJsonReader& reader, std::string_view record_name, std::span<const FieldSpec> fields);

// An integer without sign, fraction or exponent, at most `max`;
// `type_name` ("u32", "u64") names it in faults.
std::uint64_t read_unsigned(StrictJsonReader& reader, std::uint64_t max, std::string_view type_name);

// A string, or null for none.
std::optional<std::string> read_optional_string(StrictJsonReader& reader);

template <class T, class Decode>
std::vector<T> read_list(StrictJsonReader& reader, Decode decode) {
  std::vector<T> items;
  reader.begin_array();
  while (reader.next_element()) items.push_back(decode(reader));
  return items;
}

// A JSON object read as a map; a key given twice keeps the later value.
template <class T, class Decode>
std::map<std::string, T> read_map(StrictJsonReader& reader, Decode decode) {
  std::map<std::string, T> items;
  reader.begin_object();
  std::string key;
  while (reader.next_key(key)) items.insert_or_assign(key, decode(reader));
  return items;
}

// Reads a whole document with `decode`, refusing anything after it.
template <class T, class Decode>
Result<T, JsonFault> read_document(std::string_view text, Decode decode) {
  try {
    StrictJsonReader reader(text);
    T value = decode(reader);
    reader.finish();
    return value;
  } catch (const JsonFaultError& error) {
    return Err{error.fault()};
  }
}

}  // namespace yarvo::game
