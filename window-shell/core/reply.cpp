#include "window-shell/core/reply.h"

#include <glib.h>

namespace yarvo::shell {

Json Reply::ok_envelope(Json value) {
  Json envelope = Json::object();
  envelope["ok"] = true;
  envelope["value"] = std::move(value);
  return envelope;
}

std::string Reply::ok_envelope_text(std::string value_text) {
  // The members in the byte order of their names, as the compact writer puts
  // the value envelope. A large text mostly has the room already, so it is
  // moved within its own buffer rather than copied to a new one.
  value_text.insert(0, R"({"ok":true,"value":)");
  value_text.push_back('}');
  return value_text;
}

Json Reply::error_envelope(Json error) {
  Json envelope = Json::object();
  envelope["ok"] = false;
  envelope["error"] = std::move(error);
  return envelope;
}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    drop();
    channel_ = std::move(other.channel_);
    command_ = std::move(other.command_);
  }
  return *this;
}

Reply::~Reply() { drop(); }

void Reply::drop() {
  if (!channel_ || channel_->answered()) return;
  auto channel = std::move(channel_);
  auto text = "command " + command_ + " ended without a reply";
  channel->later([channel, text] { channel->answer(error_envelope(text)); });
}

void Reply::resolve(Json value) {
  if (channel_) channel_->answer(ok_envelope(std::move(value)));
}

void Reply::resolve_text(JsonText value) {
  if (channel_) channel_->answer_text(ok_envelope_text(std::move(value).text()));
}

void Reply::resolve_bytes(ByteBody value) {
  if (channel_) channel_->answer_bytes(std::move(value).bytes());
}

void ReplyChannel::transmit_bytes(std::vector<std::uint8_t> bytes) {
  const std::vector<std::uint8_t> sent = std::move(bytes);  // an override keeps them; here they go now
  transmit(Reply::ok_envelope(Json(Reply::base64(sent))));
}

std::string Reply::base64(const std::vector<std::uint8_t>& bytes) {
  g_autofree gchar* text = g_base64_encode(bytes.data(), bytes.size());
  return text;
}

void Reply::reject(Json error) {
  if (channel_) channel_->answer(error_envelope(std::move(error)));
}

void Reply::answer(Result<Answer> result) {
  if (!result) return reject(Json(std::move(result).error()));
  Answer& value = result.value();
  if (auto* text = std::get_if<JsonText>(&value)) return resolve_text(std::move(*text));
  if (auto* bytes = std::get_if<ByteBody>(&value)) return resolve_bytes(std::move(*bytes));
  resolve(std::move(std::get<Json>(value)));
}

}  // namespace yarvo::shell
