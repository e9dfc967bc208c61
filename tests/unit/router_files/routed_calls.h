#pragma once

// Calls into a Router as the window shell makes them, with an application
// core that has no windows (so no display is needed) and a reply that is
// kept for the test to read.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "src/router/router.h"
#include "support/json.h"
#include "window-shell/engine/app_core.h"

namespace yarvo::router::testing {

// Keeps the envelope's text as the bridge sends it to the page.
class KeptReply : public shell::ReplyChannel {
 public:
  void transmit(Json envelope) override { transmit_text(to_compact_json(envelope)); }
  void transmit_text(std::string envelope) override {
    std::lock_guard lock(mutex_);
    text_ = std::move(envelope);
  }
  void later(std::function<void()> work) override { work(); }

  std::optional<std::string> text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> text_;
};

// A row called with these arguments and the error text it must answer: the
// whole text, or its start when `prefix` (a reason follows it).
struct ErrorCase {
  const char* command;
  Json args;
  std::string text;
  bool prefix;
};

class RoutedCalls {
 public:
  explicit RoutedCalls(Router router) : router_(std::move(router)) {}

  shell::StateRegistry& states() { return core_->states(); }
  shell::AppHandle app() { return core_->handle(); }

  // The envelope the page would get. Every row these tests call runs on the
  // calling thread, so the answer is there when the router returns.
  Json call(const std::string& name, Json args = Json::object()) {
    return Json::parse(text_of(name, std::move(args)));
  }

  // The envelope's text, byte for byte what the page would get.
  std::string text_of(const std::string& name, Json args = Json::object()) {
    auto reply = std::make_shared<KeptReply>();
    shell::CommandCall call{.name = name,
                            .args = shell::CallArgs{std::move(args)},
                            .window_label = "main",
                            .app = app(),
                            .reply = shell::Reply(reply, name)};
    EXPECT_TRUE(router_(std::move(call))) << name << " is not routed";
    const auto text = reply->text();
    EXPECT_TRUE(text.has_value()) << name << " was not answered at once";
    return text.value_or("null");
  }

  Json value_of(const std::string& name, Json args = Json::object()) {
    const Json envelope = call(name, std::move(args));
    EXPECT_EQ(envelope.value("ok", false), true) << name << ": " << envelope.dump();
    return envelope.value("value", Json());
  }

  std::string error_of(const std::string& name, Json args = Json::object()) {
    const Json envelope = call(name, std::move(args));
    EXPECT_EQ(envelope.value("ok", true), false) << name << ": " << envelope.dump();
    const Json error = envelope.value("error", Json());
    return error.is_string() ? error.get<std::string>() : error.dump();
  }

  void expect_errors(std::span<const ErrorCase> cases) {
    for (const auto& c : cases) {
      const std::string error = error_of(c.command, c.args);
      if (c.prefix) {
        EXPECT_THAT(error, ::testing::StartsWith(c.text)) << c.command << " " << c.args.dump();
        EXPECT_GT(error.size(), c.text.size()) << "a reason follows the prefix";
      } else {
        EXPECT_EQ(error, c.text) << c.command << " " << c.args.dump();
      }
    }
  }

 private:
  std::shared_ptr<shell::AppCore> core_ = std::make_shared<shell::AppCore>(shell::AppConfig{}, "test-key");
  Router router_;
};

}  // namespace yarvo::router::testing
