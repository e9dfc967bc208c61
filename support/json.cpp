#include "support/json.h"

#include <cmath>

namespace yarvo {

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

}  // namespace yarvo
