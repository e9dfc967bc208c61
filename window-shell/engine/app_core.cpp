#include "window-shell/engine/app_core.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>

#include "window-shell/engine/window.h"

namespace yarvo::shell {

AppCore::AppCore(AppConfig config, std::string invoke_key)
    : config_(std::move(config)), invoke_key_(std::move(invoke_key)) {}

AppCore::~AppCore() = default;

Result<Window*> AppCore::build_window(WindowOptions options) {
  if (options.label.empty()) return Err{std::string("a window needs a label")};
  if (find_by_label(options.label))
    return Err{"a window with the label `" + options.label + "` already exists"};
  const std::uint64_t id = ++next_id_;
  std::unique_ptr<Window> window(new Window(*this, id, std::move(options)));
  {
    std::lock_guard lock(records_mutex_);
    records_[id] = Record{window->label(), std::nullopt};
  }
  Window* raw = window.get();
  windows_.emplace(id, std::move(window));
  if (auto built = raw->build(); !built) {
    if (raw->gtk_window()) {
      gtk_widget_destroy(GTK_WIDGET(raw->gtk_window()));
    } else {
      forget_window(id);
    }
    return Err{built.error()};
  }
  return raw;
}

Window* AppCore::find_by_label(std::string_view label) const {
  for (const auto& [id, window] : windows_) {
    if (window && window->label() == label) return window.get();
  }
  return nullptr;
}

Window* AppCore::find_by_id(std::uint64_t id) const {
  const auto found = windows_.find(id);
  return found == windows_.end() ? nullptr : found->second.get();
}

Window* AppCore::find_by_page(std::uint64_t window_id, std::uint64_t page_serial) const {
  Window* window = find_by_id(window_id);
  return window && window->page().serial() == page_serial ? window : nullptr;
}

std::vector<Window*> AppCore::windows() const {
  std::vector<Window*> out;
  for (const auto& [id, window] : windows_) {
    if (window) out.push_back(window.get());
  }
  return out;
}

void AppCore::forget_window(std::uint64_t id) {
  {
    std::lock_guard lock(records_mutex_);
    records_.erase(id);
  }
  auto found = windows_.find(id);
  if (found == windows_.end()) return;
  // Deleted after the signal that reported the end has returned.
  std::shared_ptr<Window> doomed(std::move(found->second));
  windows_.erase(found);
  TaskPools::on_main_later([doomed] {});
  if (windows_.empty() && setup_done_) quit(0);
}

void AppCore::run_setup() {
  if (setup_done_) return;
  setup_done_ = true;
  if (!config_.setup) return;
  auto result = config_.setup(handle());
  if (!result) fatal_exit("Failed to setup app: " + result.error());
}

void AppCore::quit(int code) {
  exit_code_ = code;
  gtk_main_quit();
}

std::optional<std::uint64_t> AppCore::id_of(std::string_view label) const {
  std::lock_guard lock(records_mutex_);
  for (const auto& [id, record] : records_) {
    if (record.label == label) return id;
  }
  return std::nullopt;
}

bool AppCore::alive(std::uint64_t id) const {
  std::lock_guard lock(records_mutex_);
  return records_.count(id) != 0;
}

std::optional<std::string> AppCore::committed_url(std::uint64_t id) const {
  std::lock_guard lock(records_mutex_);
  const auto found = records_.find(id);
  return found == records_.end() ? std::nullopt : found->second.committed_url;
}

void AppCore::record_committed_url(std::uint64_t id, std::optional<std::string> url) {
  std::lock_guard lock(records_mutex_);
  if (auto found = records_.find(id); found != records_.end()) found->second.committed_url = std::move(url);
}

std::vector<std::string> AppCore::labels() const {
  std::lock_guard lock(records_mutex_);
  std::vector<std::string> out;
  for (const auto& [id, record] : records_) out.push_back(record.label);
  return out;
}

void AppCore::emit_to(const std::string& label, const std::string& event, const OrderedJson& payload) {
  emit_to_then(label, event, payload, {});
}

void AppCore::emit_all(const std::string& event, const OrderedJson& payload) {
  emit_all_then(event, payload, {});
}

void AppCore::emit_to_then(const std::string& label, const std::string& event, const OrderedJson& payload,
                           std::function<void()> ran) {
  deliver({label, 0, std::make_shared<const EventText>(EventText{event, to_compact_json(payload)}),
           std::move(ran)});
}

void AppCore::emit_all_then(const std::string& event, const OrderedJson& payload, std::function<void()> ran) {
  emit_all_in_stream(0, event, payload, std::move(ran));
}

void AppCore::emit_all_in_stream(std::uint64_t stream, const std::string& event, const OrderedJson& payload,
                                 std::function<void()> ran) {
  deliver({std::nullopt, stream,
           std::make_shared<const EventText>(EventText{event, to_compact_json(payload)}), std::move(ran)});
}

namespace {
// Calls `ran` once the last of `count` deliveries has run.
std::function<void()> after_all(std::size_t count, std::function<void()> ran) {
  auto left = std::make_shared<std::size_t>(count);
  return [left, ran = std::move(ran)] {
    if (--*left == 0) ran();
  };
}

void add_once(std::vector<Window*>& windows, Window* window) {
  if (std::find(windows.begin(), windows.end(), window) == windows.end()) windows.push_back(window);
}
}  // namespace

// At once on the main loop. From any other thread the event waits for the
// loop, in the order emitted, and is never delivered in place there, even
// when the loop is not running and its context happens to be free. One task
// on the loop takes all that have gathered, rather than a task each: output
// can come as thousands of events a second.
void AppCore::deliver(Delivery delivery) {
  if (TaskPools::on_main_thread()) {
    std::vector<Window*> touched;
    queue_delivery(std::move(delivery), touched);
    for (Window* window : touched) window->send_queued_events();
    return;
  }
  bool first = false;
  {
    std::lock_guard lock(deliveries_mutex_);
    deliveries_.push_back(std::move(delivery));
    first = !deliveries_posted_;
    deliveries_posted_ = true;
  }
  if (first) {
    TaskPools::on_main_later([weak = weak_from_this()] {
      if (auto core = weak.lock()) core->run_deliveries();
    });
  }
}

// Everything that has gathered is queued first and only then sent, so that
// the windows' calls to the engine carry a few events each.
void AppCore::run_deliveries() {
  std::deque<Delivery> waiting;
  {
    std::lock_guard lock(deliveries_mutex_);
    waiting.swap(deliveries_);
    deliveries_posted_ = false;
  }
  std::vector<Window*> touched;
  for (auto& delivery : waiting) queue_delivery(std::move(delivery), touched);
  for (Window* window : touched) window->send_queued_events();
}

// A window gets an event only while the page it shows listens for it, as
// the shell admitted that page's listen; the page's own script has no say.
// An event that no window takes counts as run at once.
void AppCore::queue_delivery(Delivery delivery, std::vector<Window*>& touched) {
  std::vector<Window*> targets;
  if (!delivery.label) {
    targets = windows();
  } else if (Window* window = find_by_label(*delivery.label)) {
    targets.push_back(window);
  }
  std::erase_if(targets, [&](Window* window) { return !window->page().listens(delivery.event->name); });
  if (targets.empty()) {
    if (delivery.ran) delivery.ran();
    return;
  }
  // The callbacks run on this thread: one counter will do.
  if (delivery.ran && targets.size() > 1) delivery.ran = after_all(targets.size(), std::move(delivery.ran));
  for (Window* window : targets) {
    window->queue_event(delivery.stream, delivery.event, delivery.ran);
    add_once(touched, window);
  }
}

}  // namespace yarvo::shell
