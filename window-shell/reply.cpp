/*
 * Wraps a command's outcome as {ok: true, value} or {ok: false, error} and hands it to the shared
 * channel, whose atomic flag admits only the first envelope.
 */
#include "window-shell/reply.h"

namespace yarvo::shell {

Json Reply::ok_envelope(Json value) {
  Json envelope = Json::object();
  envelope["ok"] = true;
  envelope["value"] = std::move(value);
  return envelope;
}

Json Reply::error_envelope(Json error) {
  Json envelope = Json::object();
  envelope["ok"] = false;
  envelope["error"] = std::move(error);
  return envelope;
}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    // Settles the call held until now; overwriting channel_ alone would leave it unanswered.
    drop();
    channel_ = std::move(other.channel_);
    command_ = std::move(other.command_);
  }
  return *this;
}

Reply::~Reply() { drop(); }

void Reply::drop() {
  if (!channel_ || channel_->answered()) return;
  // The lambda owns channel and text because it runs after this Reply may be gone.
  auto channel = std::move(channel_);
  auto text = "command " + command_ + " ended without a reply";
  channel->later([channel, text] { channel->answer(error_envelope(text)); });
}

void Reply::resolve(Json value) {
  // A default-constructed or moved-from Reply has no channel, so the value is discarded.
  if (channel_) channel_->answer(ok_envelope(std::move(value)));
}

void Reply::reject(Json error) {
  if (channel_) channel_->answer(error_envelope(std::move(error)));
}

void Reply::answer(Result<Json> result) {
  if (result) {
    resolve(std::move(result).value());
  } else {
    reject(Json(std::move(result).error()));
  }
}

}  // namespace yarvo::shell
