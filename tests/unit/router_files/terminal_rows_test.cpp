// The terminal's rows through the router, bound for the Terminal panel with
// the session table the setup hook registers there, on real
// pseudo-terminals; every shell started through the router writes to the
// one relay the binding hands out.

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "src/adapters/pty_relay.h"
#include "src/router/bind_terminal.h"
#include "src/setup/family_states.h"
#include "src/terminal/terminal.h"
#include "tests/support/environment.h"
#include "tests/unit/router_files/routed_calls.h"
#include "tests/unit/terminal/page_stand_in.h"

namespace yarvo::router::testing {
namespace {

namespace fs = std::filesystem;
using terminal::PtyEventRelay;
using terminal::testing::PageStandIn;
using Events = std::vector<PageStandIn::Event>;

constexpr const char* kTerminalPanel = "https://service.test/app/terminal?standalone=1&sv=1.0.0.85";

std::string output_in(const Events& events, uint32_t id) {
  std::string output;
  for (const auto& event : events) {
    if (event.name == "pty-data" && event.payload.at("id") == id) output += event.payload.at("data");
  }
  return output;
}

int exits_in(const Events& events, uint32_t id) {
  int exits = 0;
  for (const auto& event : events) exits += event.name == "pty-exit" && event.payload.at("id") == id;
  return exits;
}

class TerminalRows : public ::testing::Test {
 protected:
  TerminalRows() {
    const char* home = std::getenv("HOME");
    saved_home_ = home ? home : "";
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("SHELL", "/bin/sh", 1);
    setup::register_terminal_state(calls_.states(), kTerminalPanel);
  }
  ~TerminalRows() override {
    // The readers push into the relay until their shells are gone: end every
    // session and wait for its exit before the relay's window thread goes.
    for (uint32_t id = 1; id <= spawned_; ++id) (void)calls_.call("pty_kill", {{"id", id}});
    sink_.wait_until([&](const Events& events) {
      for (uint32_t id = 1; id <= spawned_; ++id)
        if (exits_in(events, id) == 0) return false;
      return true;
    });
    ::setenv("HOME", saved_home_.c_str(), 1);
  }

  Router terminal_router() {
    Bindings bindings;
    bind_terminal_rows(bindings, kTerminalPanel, [this](const shell::CommandCall& call) {
      ++relay_asked_;
      EXPECT_EQ(call.name, "pty_spawn");
      return relay_;
    });
    return Router(std::move(bindings));
  }

  uint32_t spawn(Json args) {
    const Json answer = calls_.value_of("pty_spawn", std::move(args));
    if (!answer.contains("id")) return 0;
    spawned_ = std::max(spawned_, answer.at("id").get<uint32_t>());
    return answer.at("id");
  }
  bool shows(uint32_t id, const std::string& text) {
    return sink_.wait_until(
        [&](const Events& events) { return output_in(events, id).find(text) != std::string::npos; });
  }
  void write(uint32_t id, const std::string& data) {
    EXPECT_EQ(calls_.value_of("pty_write", {{"id", id}, {"data", data}}), nullptr);
  }

  const fs::path home_ = yarvo::testing::make_temp_dir("router-pty-home");
  std::string saved_home_;
  PageStandIn sink_;
  std::shared_ptr<PtyEventRelay> relay_ = PtyEventRelay::create(sink_);
  std::atomic<int> relay_asked_{0};
  uint32_t spawned_ = 0;
  RoutedCalls calls_{terminal_router()};
};

TEST_F(TerminalRows, SessionsAreDrivenByThePagesArgumentsAndReportThroughTheRelay) {
  EXPECT_EQ(calls_.value_of("pty_spawn", {{"shell", "/bin/sh"}, {"cols", 5}, {"rows", 1}}),
            (Json{{"id", 1}, {"shell", "/bin/sh"}}));
  spawned_ = 1;
  // Null optionals are missing ones: SHELL, 100 by 30, in HOME.
  EXPECT_EQ(spawn({{"shell", nullptr}, {"cwd", nullptr}, {"cols", nullptr}}), 2u);
  EXPECT_EQ(relay_asked_.load(), 2);

  write(1, "stty size; echo END1\n");
  EXPECT_TRUE(shows(1, "2 10\r\nEND1")) << output_in(sink_.events(), 1);
  EXPECT_EQ(calls_.value_of("pty_resize", {{"id", 1}, {"cols", 120}, {"rows", 40}}), nullptr);
  write(1, "stty size; echo END2\n");
  EXPECT_TRUE(shows(1, "40 120\r\nEND2")) << output_in(sink_.events(), 1);
  write(2, "stty size; pwd; echo TWO-$((6*7))\n");
  EXPECT_TRUE(shows(2, "30 100\r\n" + home_.native() + "\r\nTWO-42")) << output_in(sink_.events(), 2);

  // Both sessions' output came through the one relay, in the page's form.
  for (const auto& event : sink_.events()) {
    ASSERT_EQ(event.name, "pty-data");
    EXPECT_EQ(to_compact_json(event.payload).rfind("{\"data\":", 0), 0u) << to_compact_json(event.payload);
    EXPECT_EQ(event.payload.size(), 2u);
  }

  write(2, "exit\n");
  EXPECT_EQ(calls_.value_of("pty_kill", {{"id", 1}}), nullptr);
  EXPECT_EQ(calls_.value_of("pty_kill", {{"id", 1}}), nullptr);
  ASSERT_TRUE(
      sink_.wait_until([](const Events& events) { return exits_in(events, 1) && exits_in(events, 2); }));
  EXPECT_EQ(calls_.error_of("pty_write", {{"id", 1}, {"data", "x"}}), "no such terminal");
  // A shell that ended by itself keeps its session until the page kills it.
  EXPECT_EQ(calls_.value_of("pty_resize", {{"id", 2}, {"cols", 80}, {"rows", 24}}), nullptr);
  EXPECT_EQ(calls_.value_of("pty_kill", {{"id", 2}}), nullptr);
  const Events events = sink_.events();
  EXPECT_EQ(exits_in(events, 1), 1);
  EXPECT_EQ(exits_in(events, 2), 1);
}

TEST_F(TerminalRows, BadArgumentsAndUnknownSessionsAnswerTheirTexts) {
  const ErrorCase cases[] = {
      {"pty_spawn", {{"cols", 65536}}, "invalid args `cols` for command `pty_spawn`: ", true},
      {"pty_spawn", {{"rows", -1}}, "invalid args `rows` for command `pty_spawn`: ", true},
      {"pty_spawn", {{"shell", 1}}, "invalid args `shell` for command `pty_spawn`: ", true},
      {"pty_spawn",
       {{"shell", "/no/such/shell"}},
       "cannot start /no/such/shell: No such file or directory (os error 2)",
       false},
      {"pty_write",
       {{"id", 1}},
       "invalid args `data` for command `pty_write`: command pty_write missing required key data",
       false},
      {"pty_write", {{"id", 7}, {"data", "x"}}, "no such terminal", false},
      {"pty_resize",
       {{"id", 7}, {"cols", 80}},
       "invalid args `rows` for command `pty_resize`: command pty_resize missing required key rows",
       false},
      {"pty_resize", {{"id", 7}, {"cols", 80}, {"rows", 24}}, "no such terminal", false},
      {"pty_kill", {{"id", "1"}}, "invalid args `id` for command `pty_kill`: ", true},
  };
  calls_.expect_errors(cases);
  // Killing a session that never was succeeds.
  EXPECT_EQ(calls_.value_of("pty_kill", {{"id", 7}}), nullptr);
  EXPECT_EQ(calls_.value_of("pty_shells").at("shells").at(0).at("path"), "/bin/sh");
}

TEST_F(TerminalRows, APoisonedStateAnswersBusy) {
  calls_.states().state<terminal::SharedTerminalState>("state", "test").value()->poison();
  EXPECT_EQ(calls_.error_of("pty_write", {{"id", 1}, {"data", "x"}}), "busy");
  EXPECT_EQ(calls_.error_of("pty_resize", {{"id", 1}, {"cols", 80}, {"rows", 24}}), "busy");
  EXPECT_EQ(calls_.error_of("pty_kill", {{"id", 1}}), "busy");
  // The shell it started is dropped again, before any reader was started.
  EXPECT_EQ(calls_.error_of("pty_spawn"), "busy");
}

// The build's own binding: one relay for the process, whose deliveries wait
// for the main loop instead of running on the reader's thread, and count as
// run only once the loop has delivered them (to no window here).
TEST(ProcessRelay, IsOneAndDeliversOnlyFromTheMainLoop) {
  auto core = std::make_shared<shell::AppCore>(shell::AppConfig{}, "test-key");
  const auto relay = adapters::process_pty_relay(core->handle());
  EXPECT_EQ(adapters::process_pty_relay(core->handle()), relay);
  const auto session = relay->open_session();
  std::thread reader([&] { session->send("pty-data", OrderedJson{{"data", "x"}, {"id", 1}}, 1); });
  reader.join();
  EXPECT_GT(session->in_flight_bytes(), 0u);
  // The delivery was posted before the reader ended: the loop has it now.
  ASSERT_TRUE(g_main_context_pending(nullptr));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(session->in_flight_bytes(), 0u);
}

}  // namespace
}  // namespace yarvo::router::testing
