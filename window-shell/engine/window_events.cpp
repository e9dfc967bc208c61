// The delivery of events to a window's page: what its page's scheduler lets
// go is handed to the engine, one call of the page API per batch, and each
// call's completion lets the next go.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "window-shell/engine/app_core.h"
#include "window-shell/engine/window.h"

namespace yarvo::shell {

namespace {
// The same text for every delivery, so the engine compiles it once: a
// script of its own per event would be kept in the engine's code cache,
// event text and all, and the web process would grow with the output it
// was sent. The events travel as one argument, a JSON list of [name,
// payload] pairs, and the page API dispatches each on its own, in order.
// `page` is the id the page API drew for the page whose listens the shell
// admitted: a call still on its way when another page commits finds that
// page's API with an id of its own, which drops it before any of the new
// page's code can see it.
constexpr char kDispatchEvents[] = "var api = window.__YV_IPC; if (api) api.__dispatchList(page, events);";

// A call in the engine: its window, by id (it may be gone when the engine
// answers), the page it was sent for (whose close already counted it as
// run, if that page has gone) and its name in that page's scheduler.
struct SentEvents {
  std::weak_ptr<AppCore> core;
  std::uint64_t window_id;
  std::uint64_t page_serial;
  std::uint64_t call;
};

// A string value over the text as it is, unchecked: the JSON writer's
// output is valid UTF-8 with no NUL, and output can come as thousands of
// events a second.
GVariant* trusted_string(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, TRUE,
      [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
}
}  // namespace

void Window::queue_event(std::uint64_t stream, std::shared_ptr<const EventText> event,
                         std::function<void()> ran) {
  // A window being torn down runs nothing more.
  if (page_->closed()) {
    if (ran) ran();
    return;
  }
  page_->events().queue(stream, std::move(event), std::move(ran));
}

void Window::send_queued_events() {
  Completions not_heard;
  const auto heard = [this](const std::string& name) { return page_->listens(name); };
  for (EventScheduler::Call& call : page_->events().take_calls(heard, not_heard)) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "page", g_variant_new_string(page_->api_id().c_str()));
    g_variant_dict_insert_value(&arguments, "events", trusted_string(std::move(call.events_json)));
    g_autoptr(GVariant) values = g_variant_ref_sink(g_variant_dict_end(&arguments));
    auto* sent = new SentEvents{core_.weak_from_this(), id_, page_->serial(), call.id};
    webkit_web_view_call_async_javascript_function(view_, kDispatchEvents, -1, values, nullptr, nullptr,
                                                   nullptr, events_ran, sent);
  }
  // Last: a completion may queue more, or close the window.
  run_all(not_heard);
}

void Window::events_ran(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SentEvents> sent(static_cast<SentEvents*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  const auto core = sent->core.lock();
  // A call of a page that has gone was counted as run when it went.
  Window* window = core ? core->find_by_page(sent->window_id, sent->page_serial) : nullptr;
  if (!window) return;
  Completions ran = window->page_->events().completed(sent->call);
  run_all(ran);
  // Looked up again: a completion may have closed the window.
  if ((window = core->find_by_id(sent->window_id))) window->send_queued_events();
}

}  // namespace yarvo::shell
