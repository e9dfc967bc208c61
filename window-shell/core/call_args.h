#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "support/json.h"

namespace yarvo::shell {

// What a page passed as a command's arguments: a JSON value (as a rule an
// object keyed by argument name) or a raw byte body (an ArrayBuffer or typed
// array).
struct CallArgs {
  std::variant<Json, std::vector<std::uint8_t>> body = Json::object();

  bool is_bytes() const { return body.index() == 1; }
  const Json& json() const { return std::get<0>(body); }
  const std::vector<std::uint8_t>& bytes() const { return std::get<1>(body); }
};

}  // namespace yarvo::shell
