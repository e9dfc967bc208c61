// The command bridge's engine side: one reply-mode message handler per
// window. It reads the engine's message into a PageCall and carries the one
// envelope back; the checks and the routing are route_page_call's.

#include <glib.h>

#include "window-shell/bridge/jsc_value.h"
#include "window-shell/bridge/page_call.h"
#include "window-shell/core/arguments.h"
#include "window-shell/core/page/page_limits.h"
#include "window-shell/engine/app_core.h"
#include "window-shell/engine/window.h"

namespace yarvo::shell {
namespace {

// Holds the engine's reply object until the one answer goes out. Every
// touch of the engine happens on the main thread.
class EngineReply : public ReplyChannel, public std::enable_shared_from_this<EngineReply> {
 public:
  EngineReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

  ~EngineReply() override {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    TaskPools::on_main([reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  void transmit(Json envelope) override { transmit_text(to_compact_json(envelope)); }

  void transmit_text(std::string text) override {
    // Keep this channel (and the engine objects) alive until sent.
    auto self = shared_from_this();
    TaskPools::on_main([self, text = std::move(text)] { self->send(text); });
  }

  void transmit_bytes(std::vector<std::uint8_t> bytes) override {
    auto self = shared_from_this();
    auto owned = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    TaskPools::on_main([self, owned] { self->send_bytes(std::move(*owned)); });
  }

  void later(std::function<void()> work) override { TaskPools::on_main_later(std::move(work)); }

 private:
  // The envelope travels as its JSON text: the engine carries a string
  // back far cheaper than an object, and the page API parses it.
  void send(const std::string& text) {
    g_autoptr(JSCValue) value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
  }

  // Bytes go as an envelope object whose value is their base64 text: the
  // page takes the text as it comes, with no JSON to parse around it (the
  // engine carries no typed arrays back). The text is handed over as bytes:
  // read that way the engine keeps ASCII as it is, where a C string would
  // first be widened to UTF-16 in full.
  void send_bytes(std::vector<std::uint8_t> bytes) {
    // GLib's encoder, as Reply::base64, but its buffer handed on as it is.
    const gsize size = (bytes.size() + 2) / 3 * 4;
    gchar* text = g_base64_encode(bytes.data(), bytes.size());
    bytes = {};
    g_autoptr(GBytes) held = g_bytes_new_take(text, size);
    g_autoptr(JSCValue) value = jsc_value_new_string_from_bytes(context_, held);
    g_autoptr(JSCValue) envelope = jsc_value_new_object(context_, nullptr, nullptr);
    g_autoptr(JSCValue) yes = jsc_value_new_boolean(context_, TRUE);
    jsc_value_object_set_property(envelope, "ok", yes);
    jsc_value_object_set_property(envelope, "value", value);
    webkit_script_message_reply_return_value(reply_, envelope);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

std::shared_ptr<EngineReply> make_channel(WebKitScriptMessageReply* reply, JSCContext* context) {
  return std::make_shared<EngineReply>(reply, context);
}

// A byte body's base64 text decoded straight from the engine's copy of it
// into the bytes the command gets: the text is large (the pixels of an
// image), and every further copy of it would hold the main loop.
Result<CallArgs> body_bytes(JSCValue* text) {
  // Judged by the length of the text, before any of it is copied.
  g_autoptr(JSCValue) length = jsc_value_object_get_property(text, "length");
  const double characters = length && jsc_value_is_number(length) ? jsc_value_to_double(length) : 0;
  if (characters / 4 * 3 > double(page_limits::kByteBodyBytes + 2)) {
    return Err{"a byte body may hold at most " + std::to_string(page_limits::kByteBodyBytes >> 20) + " MiB"};
  }
  g_autoptr(GBytes) held = jsc_value_to_string_as_bytes(text);
  gsize size = 0;
  const auto* data = held ? static_cast<const gchar*>(g_bytes_get_data(held, &size)) : nullptr;
  std::vector<std::uint8_t> bytes(size / 4 * 3 + 3);
  gint state = 0;
  guint save = 0;
  const gsize decoded =
      data ? g_base64_decode_step(data, size, reinterpret_cast<guchar*>(bytes.data()), &state, &save) : 0;
  bytes.resize(decoded);
  return CallArgs{std::move(bytes)};
}

Result<CallArgs> object_args(JSCValue* message) {
  if (jsc_value_is_object(message)) {
    g_autoptr(JSCValue) text = jsc_value_object_get_property(message, "bytes");
    if (text && jsc_value_is_string(text)) return body_bytes(text);
  }
  g_autoptr(JSCValue) value = jsc_value_object_get_property(message, "args");
  return jsc_to_args(value);
}

// A message as the page API sends it: as one text "<key>\n<cmd>\n<args as
// JSON>" for ordinary calls (the cheapest form for the engine to carry), or
// as an object {key, cmd, args} whose large strings are read straight from
// the engine's value, or {key, cmd, bytes} for a byte body in base64. The
// arguments are read only once the call has passed its checks, while the
// engine still holds `message`.
PageCall read_message(JSCValue* message, std::size_t key_size) {
  PageCall call;
  if (!jsc_value_is_string(message)) {
    call.key = jsc_string_property(message, "key");
    call.name = jsc_string_property(message, "cmd");
    call.read_args = [message] { return object_args(message); };
    return call;
  }
  std::string text = jsc_text(message);
  std::size_t args_at = 0;
  if (text.size() > key_size && text[key_size] == '\n') {
    call.key = text.substr(0, key_size);
    const auto name_end = text.find('\n', key_size + 1);
    if (name_end != std::string::npos) {
      call.name = text.substr(key_size + 1, name_end - key_size - 1);
      args_at = name_end + 1;
    }
  }
  call.read_args = [text = std::move(text), args_at] {
    return args_from_json_text(std::string_view(text).substr(args_at));
  };
  return call;
}

}  // namespace

void handle_page_message(AppCore& core, Window& window, JSCValue* message, WebKitScriptMessageReply* reply) {
  auto platform = [&core, &window](CommandCall call) { run_platform_command(core, window, std::move(call)); };
  const CallRoutes routes{.invoke_key = core.invoke_key(),
                          .access = core.config().access,
                          .app = core.handle(),
                          .platform = std::move(platform),
                          .invoke = core.config().invoke};
  CallingWindow caller{.label = window.label(),
                       .committed_url = window.committed_url(),
                       .local_page = window.local_page(),
                       .window = window.handle()};
  route_page_call(read_message(message, core.invoke_key().size()), std::move(caller),
                  make_channel(reply, jsc_value_get_context(message)), routes);
}

}  // namespace yarvo::shell
