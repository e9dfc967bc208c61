// The command bridge: one reply-mode message handler per window. Every
// message is answered exactly once with an envelope; the order of checks is
// key, access table, then the platform commands or the router.

#include <glib.h>
#include <openssl/crypto.h>

#include <cstring>

#include "support/url.h"
#include "window-shell/app_core.h"
#include "window-shell/jsc_value.h"
#include "window-shell/window.h"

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

  void later(std::function<void()> work) override { TaskPools::on_main_later(std::move(work)); }

 private:
  // The envelope travels as its JSON text: the engine carries a string
  // back far cheaper than an object, and the page API parses it.
  void send(const std::string& text) {
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

std::shared_ptr<EngineReply> make_channel(WebKitScriptMessageReply* reply, JSCContext* context) {
  return std::make_shared<EngineReply>(reply, context);
}

bool same_key(const std::optional<std::string>& given, const std::string& expected) {
  return given && given->size() == expected.size() &&
         CRYPTO_memcmp(given->data(), expected.data(), expected.size()) == 0;
}

// A message as the page API sends it: as one text "<key>\n<cmd>\n<args as
// JSON>" for ordinary calls (the cheapest form for the engine to carry), or
// as an object {key, cmd, args} whose large strings are read straight from
// the engine's value, or {key, cmd, bytes} for a byte body in base64.
struct PageMessage {
  std::optional<std::string> key;
  std::optional<std::string> name;
  std::string text;         // the whole text form
  std::size_t args_at = 0;  // where its JSON arguments begin
  JSCValue* object = nullptr;
};

PageMessage read_message(JSCValue* message, std::size_t key_size) {
  PageMessage out;
  if (jsc_value_is_string(message)) {
    gchar* raw = jsc_value_to_string(message);
    out.text = raw ? raw : "";
    g_free(raw);
    if (out.text.size() > key_size && out.text[key_size] == '\n') {
      out.key = out.text.substr(0, key_size);
      const auto name_end = out.text.find('\n', key_size + 1);
      if (name_end != std::string::npos) {
        out.name = out.text.substr(key_size + 1, name_end - key_size - 1);
        out.args_at = name_end + 1;
      }
    }
    return out;
  }
  out.object = message;
  out.key = jsc_string_property(message, "key");
  out.name = jsc_string_property(message, "cmd");
  return out;
}

Result<CallArgs> read_args(const PageMessage& message) {
  if (!message.object) {
    Json args = Json::parse(std::string_view(message.text).substr(message.args_at), nullptr, false);
    if (args.is_discarded()) return Err{std::string("the call's arguments are not valid JSON")};
    return CallArgs{std::move(args)};
  }
  if (auto bytes = jsc_string_property(message.object, "bytes")) {
    gsize size = 0;
    guchar* decoded = g_base64_decode(bytes->c_str(), &size);
    CallArgs args{std::vector<std::uint8_t>(decoded, decoded + size)};
    g_free(decoded);
    return args;
  }
  JSCValue* value = jsc_value_object_get_property(message.object, "args");
  auto args = jsc_to_args(value);
  g_object_unref(value);
  return args;
}

}  // namespace

void handle_page_message(AppCore& core, Window& window, JSCValue* message, WebKitScriptMessageReply* reply) {
  auto channel = make_channel(reply, jsc_value_get_context(message));
  const PageMessage page_message = read_message(message, core.invoke_key().size());

  // A request without the invoke key of this run comes from something other
  // than our page API (a sub-frame, a script that found the handler): it
  // learns nothing, not even whether the command exists.
  if (!same_key(page_message.key, core.invoke_key())) {
    channel->answer(Reply::error_envelope("invalid invoke key"));
    return;
  }
  if (!page_message.name) {
    channel->answer(Reply::error_envelope("invalid command name"));
    return;
  }
  const std::string& name = *page_message.name;

  // Judged by the address committed when the message arrives: a navigation
  // that is only provisional has not replaced the calling page yet.
  const std::optional<std::string>& committed = window.committed_url();
  const bool local = window.local_page();
  std::optional<Url> page;
  if (committed && !local) page = parse_url(*committed);
  CallSite site;
  site.key = name;
  site.window_label = window.label();
  site.webview_label = window.label();
  site.local_page = local;
  site.page = page ? &*page : nullptr;
  if (auto refusal = check_access(core.config().access, site)) {
    channel->answer(Reply::error_envelope(*refusal));
    return;
  }

  auto args = read_args(page_message);
  if (!args) {
    channel->answer(Reply::error_envelope(args.error()));
    return;
  }

  CommandCall call{name,  std::move(args).value(), window.label(), window.label(),      committed,
                   local, window.handle(),         core.handle(),  Reply(channel, name)};
  if (name.rfind("plugin:", 0) == 0) {
    run_platform_command(core, window, std::move(call));
    return;
  }
  if (!core.config().invoke || !core.config().invoke(std::move(call))) {
    channel->answer(Reply::error_envelope("Command " + name + " not found"));
  }
}

}  // namespace yarvo::shell
