#pragma once

#include <functional>
#include <vector>

#include "window-shell/core/reply.h"

namespace yarvo::shell::testing {

// Records envelopes; work handed to `later` waits until the test runs it,
// as the main loop would after the current dispatch.
class RecordingChannel : public ReplyChannel {
 public:
  void transmit(Json envelope) override { sent.push_back(std::move(envelope)); }
  void later(std::function<void()> work) override { deferred.push_back(std::move(work)); }
  void run_deferred() {
    auto work = std::move(deferred);
    for (auto& w : work) w();
  }
  std::vector<Json> sent;
  std::vector<std::function<void()>> deferred;
};

}  // namespace yarvo::shell::testing
