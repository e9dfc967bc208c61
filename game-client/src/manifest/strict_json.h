#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace yarvo::game {

// A fault of a strictly read document, with the place where it was found.
struct JsonFault {
  std::string description;
  std::size_t line = 1;
  std::size_t column = 0;
  // "<description> at line L column C"
  std::string text() const;
};

// Thrown by the reader and by the record decoders built on it; caught at the
// top of each document reader and turned into a JsonFault value.
class JsonFaultError : public std::exception {
 public:
  explicit JsonFaultError(JsonFault fault) : fault_(std::move(fault)) {}
  const JsonFault& fault() const { return fault_; }
  const char* what() const noexcept override { return fault_.description.c_str(); }

 private:
  JsonFault fault_;
};

// A pull reader of one JSON document. Unlike a tree parser it lets the
// record decoders see duplicate keys, the document order of faults and the
// exact position of each, which the manifest and the install record need.
class StrictJsonReader {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };
  enum class NumberClass { Unsigned, Negative, Fraction };
  struct Number {
    std::string_view literal;  // as written
    NumberClass number_class;
  };

  // Containers nested deeper than `depth_limit` are refused.
  explicit StrictJsonReader(std::string_view text, std::size_t depth_limit = 128);

  // Skips white space and tells what the next value is.
  Kind peek();

  void read_null();
  bool read_bool();
  std::string read_string();
  Number read_number();

  // Arrays: begin_array(), then next_element() before each element; false
  // once the closing bracket has been read.
  void begin_array();
  bool next_element();

  // Objects: begin_object(), then next_key() gives each key (the colon read
  // too) until it gives false after the closing brace.
  void begin_object();
  bool next_key(std::string& key);

  // Reads and drops one value of any kind.
  void skip_value();

  // Only white space may follow the top-level value.
  void finish();

  // Fails at the place just read (after the last consumed byte).
  [[noreturn]] void fail(std::string description) const;
  // Fails at the byte that is about to be read.
  [[noreturn]] void fail_at_next(std::string description) const;

  // The next value is not what the caller expected: reads it (scalars) and
  // fails with "invalid type: <found>, expected <expectation>".
  [[noreturn]] void invalid_type(const std::string& expectation);

 private:
  void skip_white_space();
  bool at_end() const { return position_ < text_.size() ? false : true; }
  char current() const { return text_[position_]; }
  void expect_literal(std::string_view word);
  void enter();
  [[noreturn]] void fail_at(std::size_t consumed, std::string description) const;
  std::uint32_t read_hex4();

  std::string_view text_;
  std::size_t position_ = 0;
  std::size_t depth_limit_;
  // One flag per open container: true until its first element or key.
  std::vector<bool> first_in_container_;
};

}  // namespace yarvo::game
