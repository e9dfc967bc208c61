#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace yarvo::shell {

// A value already written as its compact JSON text, byte for byte what
// to_compact_json gives for it. A large answer written straight as text (a
// folder listing) reaches the page without a Json tree built, serialised and
// freed on the way.
class JsonText {
 public:
  explicit JsonText(std::string text) : text_(std::move(text)) {}
  const std::string& text() const& { return text_; }
  std::string text() && { return std::move(text_); }

 private:
  std::string text_;
};

// Bytes for the page, which gets them as base64 text. A large block (an
// image's pixels) is encoded once, straight into what the engine carries,
// rather than into a JSON text that the page would parse again.
class ByteBody {
 public:
  explicit ByteBody(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  const std::vector<std::uint8_t>& bytes() const& { return bytes_; }
  std::vector<std::uint8_t> bytes() && { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// What a command answers with: a value, a value already written as text, or
// bytes.
using Answer = std::variant<Json, JsonText, ByteBody>;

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
  // The same for an envelope already written as JSON text.
  bool answer_text(std::string envelope) {
    if (answered_.exchange(true)) return false;
    transmit_text(std::move(envelope));
    return true;
  }
  // The same for a value that is bytes.
  bool answer_bytes(std::vector<std::uint8_t> bytes) {
    if (answered_.exchange(true)) return false;
    transmit_bytes(std::move(bytes));
    return true;
  }
  bool answered() const { return answered_.load(); }

  // Sends the envelope to the page; any thread.
  virtual void transmit(Json envelope) = 0;
  // The same for an envelope already written as text. A channel that carries
  // text (the bridge) sends it as it is; by default the text is read back
  // into a value for a channel that keeps values.
  // By value: the overrides take the text over.
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  virtual void transmit_text(std::string envelope) { transmit(Json::parse(envelope)); }
  // Sends an ok envelope whose value is the bytes as base64 text. By
  // default as an ordinary envelope of that text.
  virtual void transmit_bytes(std::vector<std::uint8_t> bytes);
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
  void resolve_text(JsonText value);
  void resolve_bytes(ByteBody value);
  void reject(Json error);
  void reject(const std::string& text) { reject(Json(text)); }
  void reject(const char* text) { reject(Json(text)); }
  // A command body's result: a value resolves, an error text rejects.
  void answer(Result<Answer> result);

  bool answered() const { return !channel_ || channel_->answered(); }

  static Json ok_envelope(Json value);
  static Json error_envelope(Json error);
  // The text of ok_envelope for a value given as its text, written around
  // it in place.
  static std::string ok_envelope_text(std::string value_text);
  // Standard base64 with padding, by GLib.
  static std::string base64(const std::vector<std::uint8_t>& bytes);

 private:
  void drop();
  std::shared_ptr<ReplyChannel> channel_;
  std::string command_;
};

}  // namespace yarvo::shell
