/*
 * Builds what a game command needs in a test: a caller with its page policy and event sink, and
 * services with an environment lookup and a running-game slot. Both are put together from the
 * fixture's fields on each call, so a test changes a field first and then asks for the caller.
 * Callers made by one test share its sink, and its services share its slot, so later calls see
 * what earlier ones left behind.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/game_client/commands.h"
#include "tests/support/environment.h"

namespace yarvo::game::testing_support {

inline constexpr std::string_view kPanelAddress =
    "https://service.test/app/simulation?standalone=1&sv=1.0.0.85";
inline constexpr std::string_view kPanelPage = "https://service.test/app/simulation/battle";
inline constexpr std::string_view kOffPanelPage = "https://service.test/app/terminal";
inline const std::string kNotAllowed =
    R"({"code":"not-allowed","message":"game client: this page may not call it"})";

// Window events, in the order they were sent.
class RecordingSink : public EventSink {
 public:
  struct Event {
    std::string label, name;
    OrderedJson payload;
  };
  void emit_to(const std::string& label, const std::string& event, const OrderedJson& payload) override {
    std::lock_guard guard(mutex_);
    events_.push_back({label, event, payload});
  }
  void emit_all(const std::string& event, const OrderedJson& payload) override {
    emit_to("*", event, payload);
  }
  // Returns a copy, so a test can walk the events while a worker goes on sending.
  std::vector<Event> events() const {
    std::lock_guard guard(mutex_);
    return events_;
  }
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const Event& event : events()) out.push_back(event.payload["state"]);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// A signed-in panel page of the window "main", a game folder of its own, a
// fake environment and a running-game slot of its own.
class GameCommandsFixture : public ::testing::Test {
 protected:
  GameCaller caller(std::string_view page = kPanelPage, bool gate_open = true) {
    GameCaller c;
    c.policy.gate_open = gate_open;
    c.policy.panel_address = panel_address_;
    // The view is copied into a string held by the lambda, because the policy asks for the page
    // later, when the argument may be gone.
    c.policy.page_address = [page = std::string(page)] { return Result<std::string>(page); };
    c.sink = sink_;
    c.window_label = "main";
    return c;
  }

  GameServices services() {
    GameServices s;
    // Looks the name up at call time, so edits to environment_ reach services already made. The
    // lambda holds this and must not outlive the fixture.
    s.environment = [this](const char* name) -> const char* {
      const auto found = environment_.find(name);
      return found == environment_.end() ? nullptr : found->second.c_str();
    };
    s.running_game = running_slot_;
    return s;
  }

  std::string panel_address_{kPanelAddress};
  std::filesystem::path game_dir_ = testing::make_temp_dir("game-commands") / "battle";
  // Reads game_dir_ in its initialiser, so it must stay declared below it.
  std::map<std::string, std::string> environment_{{"YARVO_GAME_DIR", game_dir_.string()}};
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  SharedGameState state_;
  // Shared with the monitors of the games a test starts.
  std::shared_ptr<RunningGame> running_slot_ = std::make_shared<RunningGame>();
  RunningGame& running_ = *running_slot_;
};

// The answer's JSON text, or the error text.
inline std::string outcome(const Result<Json>& result) {
  return result ? to_compact_json(*result) : result.error();
}

}  // namespace yarvo::game::testing_support
