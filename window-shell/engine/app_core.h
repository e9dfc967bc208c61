#pragma once

// The shared insides of an Application; not part of the interface.

#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "window-shell/engine/application.h"
#include "window-shell/engine/window.h"

namespace yarvo::shell {

class AppCore : public std::enable_shared_from_this<AppCore>, public EventSink {
 public:
  explicit AppCore(AppConfig config, std::string invoke_key);
  ~AppCore() override;

  const AppConfig& config() const { return config_; }
  const std::string& invoke_key() const { return invoke_key_; }
  StateRegistry& states() { return states_; }
  TaskPools& pools() { return pools_; }
  AppHandle handle() { return AppHandle(shared_from_this()); }
  WindowHandle handle_of(std::uint64_t id, std::string label) {
    return WindowHandle(weak_from_this(), id, std::move(label));
  }

  // Main thread.
  Result<Window*> build_window(WindowOptions options);
  Window* find_by_label(std::string_view label) const;
  Window* find_by_id(std::uint64_t id) const;
  // The window while it still shows that page: what a page started and a
  // later answer finishes belongs to that page alone, not to the next one.
  Window* find_by_page(std::uint64_t window_id, std::uint64_t page_serial) const;
  void forget_window(std::uint64_t id);  // from the window's destroy signal
  std::vector<Window*> windows() const;
  void run_setup();
  void quit(int code);
  int exit_code() const { return exit_code_; }

  // Any thread.
  std::optional<std::uint64_t> id_of(std::string_view label) const;
  bool alive(std::uint64_t id) const;
  std::optional<std::string> committed_url(std::uint64_t id) const;
  void record_committed_url(std::uint64_t id, std::optional<std::string> url);
  std::vector<std::string> labels() const;

  void emit_to(const std::string& label, const std::string& event, const OrderedJson& payload) override;
  void emit_all(const std::string& event, const OrderedJson& payload) override;
  void emit_to_then(const std::string& label, const std::string& event, const OrderedJson& payload,
                    std::function<void()> ran) override;
  void emit_all_then(const std::string& event, const OrderedJson& payload,
                     std::function<void()> ran) override;
  void emit_all_in_stream(std::uint64_t stream, const std::string& event, const OrderedJson& payload,
                          std::function<void()> ran) override;
  std::uint64_t next_listener_id() { return ++listener_ids_; }

 private:
  // A window event on its way to the main loop.
  struct Delivery {
    std::optional<std::string> label;  // nullopt: every window
    std::uint64_t stream = 0;
    std::shared_ptr<const EventText> event;
    std::function<void()> ran;
  };
  void deliver(Delivery delivery);
  void run_deliveries();
  // Main thread: queues the event for the windows whose page listens for it.
  void queue_delivery(Delivery delivery, std::vector<Window*>& touched);

  struct Record {
    std::string label;
    std::optional<std::string> committed_url;
  };
  AppConfig config_;
  std::string invoke_key_;
  StateRegistry states_;
  TaskPools pools_;
  std::map<std::uint64_t, std::unique_ptr<Window>> windows_;  // main thread
  mutable std::mutex records_mutex_;
  std::map<std::uint64_t, Record> records_;
  std::uint64_t next_id_ = 0;
  std::atomic<std::uint64_t> listener_ids_{0};
  int exit_code_ = 0;
  bool setup_done_ = false;
  std::mutex deliveries_mutex_;
  std::deque<Delivery> deliveries_;  // from other threads, for the main loop
  bool deliveries_posted_ = false;
};

// Called by the window's message handler for every page call.
void handle_page_message(AppCore& core, Window& window, JSCValue* message, WebKitScriptMessageReply* reply);
// The platform commands ("plugin:<name>|<cmd>"), after the access check.
void run_platform_command(AppCore& core, Window& window, CommandCall call);
// The page API script with the invoke key built in.
std::string page_api_script(const std::string& invoke_key);
// Registers the asset scheme on the default web context.
void register_asset_scheme(AppCore& core);

}  // namespace yarvo::shell
