#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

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

  // The same, and `ran` is called once, on any thread, when every page the
  // event went to has run it (a page that went away counts as done). A
  // producer that must keep pace with the pages counts from this, not from
  // the emit. A sink that reaches no page calls it straight after emitting.
  virtual void emit_to_then(const std::string& label, const std::string& event, const OrderedJson& payload,
                            std::function<void()> ran) {
    emit_to(label, event, payload);
    if (const auto done = std::move(ran)) done();
  }
  virtual void emit_all_then(const std::string& event, const OrderedJson& payload,
                             std::function<void()> ran) {
    emit_all(event, payload);
    if (const auto done = std::move(ran)) done();
  }

  // Events of one stream (one terminal session's output, say) reach a page
  // in the order emitted; streams take turns on their way there, so one that
  // sends little is not held behind another's backlog. Every emit above is
  // of one and the same stream, 0. `ran` as for emit_all_then.
  virtual void emit_all_in_stream(std::uint64_t stream, const std::string& event, const OrderedJson& payload,
                                  std::function<void()> ran) {
    (void)stream;
    emit_all_then(event, payload, std::move(ran));
  }

  // A stream of its own, never 0.
  static std::uint64_t new_stream() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
  }
};

}  // namespace yarvo
