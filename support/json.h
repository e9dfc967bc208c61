#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace yarvo {

// Answers are nlohmann::json: its object is a std::map, so members come out
// in byte order of their names. Use OrderedJson where a record's own field
// order is fixed (event payloads).
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A number for an answer: NaN and infinities become null.
Json json_number(double value);

// The compact text of a value (no blanks), NaN/inf as null, invalid UTF-8 in
// strings replaced by U+FFFD instead of throwing.
std::string to_compact_json(const Json& value);
std::string to_compact_json(const OrderedJson& value);

}  // namespace yarvo
