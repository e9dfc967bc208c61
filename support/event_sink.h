#pragma once

#include <string>

#include "support/json.h"

namespace yarvo {

// Where long jobs send their window events ("yarvo-game-progress",
// "pty-data", ...). The window shell implements it; tests record.
// Safe to call from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // To the window with this label; nothing happens when it is gone.
  virtual void emit_to(const std::string& label, const std::string& event, const OrderedJson& payload) = 0;
  // To every window.
  virtual void emit_all(const std::string& event, const OrderedJson& payload) = 0;
};

}  // namespace yarvo
