#pragma once

// Calls into the shell's own router as the window shell makes them, with a
// real application (so a display) but no page: the answer envelope is
// recorded, whichever thread gives it.

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "src/router/router.h"
#include "support/json.h"
#include "tests/test_app/test_app_support.h"
#include "window-shell/engine/application.h"

namespace yarvo::testing {

class RecordingChannel final : public shell::ReplyChannel {
 public:
  void transmit(Json envelope) override {
    std::lock_guard lock(mutex_);
    envelope_ = std::move(envelope);
    done_.notify_all();
  }
  void later(std::function<void()>) override {}

  // The envelope, or nothing when none came in time. The main loop runs
  // meanwhile: an answer may wait for an event to be delivered there.
  std::optional<Json> wait(std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    while (!envelope_ && std::chrono::steady_clock::now() < deadline) {
      lock.unlock();
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      lock.lock();
      done_.wait_for(lock, std::chrono::milliseconds(5), [this] { return envelope_.has_value(); });
    }
    return envelope_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<Json> envelope_;
};

// One application for the whole test program (GTK starts once per process).
inline shell::AppHandle test_application() {
  static const shell::AppHandle handle = [] {
    auto app = shell::Application::build(test_app_config({.name = "router-test"}));
    if (!app.ok()) throw std::runtime_error(app.error());
    return app->handle();
  }();
  return handle;
}

// The router's envelope for one call from the main window of a remote page;
// "unrouted" when the router declined the name.
inline Json call_router(const router::Router& route, const std::string& name, Json args) {
  auto channel = std::make_shared<RecordingChannel>();
  shell::CommandCall call{.name = name,
                          .args = shell::CallArgs{std::move(args)},
                          .window_label = "main",
                          .page_url = "https://app.yarvo.example/app/simulation",
                          .app = test_application(),
                          .reply = shell::Reply(channel, name)};
  if (!route(std::move(call))) return "unrouted";
  auto envelope = channel->wait();
  return envelope ? *envelope : Json("no answer");
}

}  // namespace yarvo::testing
