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

// Reads a text that must be one JSON value and nothing else; a discarded
// value when it is not (Json::is_discarded). The library takes a NUL byte
// for the end of its input, so it would pass `{"k":1}` NUL `junk`; no JSON
// text holds a raw NUL (strings escape it), so any NUL is refused here.
// `watch` sees the parse events, as nlohmann's parser callback does.
Json parse_json_text(std::string_view text, const Json::parser_callback_t& watch = nullptr);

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
