#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "support/json.h"
#include "support/result.h"

namespace yarvo::shell {

// The bridge's side of one call: carries an envelope back to the page.
// `answer` lets exactly one envelope through; later ones are dropped.
class ReplyChannel {
 public:
  virtual ~ReplyChannel() = default;
  bool answer(Json envelope) {
    if (answered_.exchange(true)) return false;
    transmit(std::move(envelope));
    return true;
  }
  bool answered() const { return answered_.load(); }

  // Sends the envelope to the page; any thread.
  virtual void transmit(Json envelope) = 0;
  // Runs `work` on the main loop after the current dispatch, never inline.
  virtual void later(std::function<void()> work) = 0;

 private:
  std::atomic<bool> answered_{false};
};

// The answer of one command call: resolve with a value or reject with an
// error, exactly once, from any thread. A Reply dropped unanswered rejects
// the call with "command <name> ended without a reply" once the current
// dispatch is over (so a router that declines a call can still answer it).
class Reply {
 public:
  Reply() = default;
  Reply(std::shared_ptr<ReplyChannel> channel, std::string command)
      : channel_(std::move(channel)), command_(std::move(command)) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void resolve(Json value);
  void reject(Json error);
  void reject(const std::string& text) { reject(Json(text)); }
  void reject(const char* text) { reject(Json(text)); }
  // A command body's result: a value resolves, an error text rejects.
  void answer(Result<Json> result);

  bool answered() const { return !channel_ || channel_->answered(); }

  static Json ok_envelope(Json value);
  static Json error_envelope(Json error);

 private:
  void drop();
  std::shared_ptr<ReplyChannel> channel_;
  std::string command_;
};

}  // namespace yarvo::shell
