#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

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

// For writers that build their JSON text by hand (byte-exact records, fast
// listings): the text's JSON escapes, as the compact writer gives them;
// bytes from 0x20 up are copied as they are, so pass valid UTF-8.
void append_json_escaped(std::string& out, std::string_view text);
// The same between double quotes.
void append_json_string(std::string& out, std::string_view text);

}  // namespace yarvo
