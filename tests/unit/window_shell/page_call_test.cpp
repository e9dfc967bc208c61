#include "window-shell/bridge/page_call.h"

#include <gtest/gtest.h>

#include "tests/unit/window_shell/recording_channel.h"
#include "window-shell/engine/app_core.h"

namespace yarvo::shell {
namespace {

using testing::RecordingChannel;

constexpr const char* kKey = "k3y-of-this-run-0123";

std::vector<LabelPattern> main_window() { return {LabelPattern::compile("main")}; }

// "echo", one platform command and a name the router does not know, each
// for the main window on a local page or on the service's origin.
AccessTable granting_table() {
  const std::vector<AccessEntry> entries = {
      {std::nullopt, main_window(), {}, std::nullopt},
      {std::nullopt, main_window(), {}, UrlPattern::compile("https://app.yarvo.example").value()},
  };
  AccessTable table;
  for (const char* key : {"echo", "plugin:app|name", "plugin_echo", "unknown_cmd"})
    table.allowed[key] = entries;
  return table;
}

// What one page call did: every step that saw it, in order, and the
// envelope the page got.
struct Outcome {
  std::vector<std::string> steps;
  std::vector<Json> sent;
  std::optional<CommandCall> routed;

  std::string error() const {
    if (sent.size() != 1 || sent[0].value("ok", true)) return "not one refusal: " + Json(sent).dump();
    return sent[0]["error"].get<std::string>();
  }
};

class PageCallTest : public ::testing::Test {
 protected:
  PageCall message(std::optional<std::string> key, std::optional<std::string> name,
                   Result<CallArgs> args = CallArgs{Json{{"text", "hi"}}}) {
    return PageCall{
        .key = std::move(key), .name = std::move(name), .read_args = [this, args = std::move(args)] {
          outcome_.steps.push_back("args");
          return args;
        }};
  }

  static CallingWindow local_main() {
    return {.label = "main", .committed_url = "yarvo://localhost/index.html", .local_page = true};
  }
  static CallingWindow remote_main(std::optional<std::string> address) {
    return {.label = "main", .committed_url = std::move(address)};
  }

  Outcome route(PageCall call, CallingWindow caller) {
    outcome_ = {};
    auto channel = std::make_shared<RecordingChannel>();
    const std::function<bool(CommandCall)> invoke = [this](CommandCall call) {
      outcome_.steps.push_back("router " + call.name);
      if (call.name == "unknown_cmd") return false;  // dropped unanswered, as the router does
      call.reply.resolve("routed");
      outcome_.routed.emplace(std::move(call));
      return true;
    };
    route_page_call(std::move(call), std::move(caller), channel,
                    CallRoutes{.invoke_key = kKey,
                               .access = table_,
                               .app = core_->handle(),
                               .platform =
                                   [this](CommandCall call) {
                                     outcome_.steps.push_back("platform " + call.name);
                                     call.reply.resolve("platform");
                                     outcome_.routed.emplace(std::move(call));
                                   },
                               .invoke = without_router_ ? std::function<bool(CommandCall)>() : invoke});
    channel->run_deferred();
    outcome_.sent = channel->sent;
    return std::move(outcome_);
  }

  AccessTable table_ = granting_table();
  std::shared_ptr<AppCore> core_ = std::make_shared<AppCore>(AppConfig{}, kKey);
  bool without_router_ = false;
  Outcome outcome_;
};

TEST_F(PageCallTest, WithoutTheKeyNothingElseRuns) {
  // A sub-frame has no page API and so no key; a script that found the
  // handler has to guess it. Neither learns whether a command exists or is
  // granted: the refusal comes before the access check and the arguments.
  for (const std::optional<std::string>& key : std::initializer_list<std::optional<std::string>>{
           std::nullopt, "", "k3y-of-this-run-0124", "k3y-of-this-run-012", "k3y-of-this-run-01234"}) {
    for (const char* name : {"echo", "status", "plugin:app|name"}) {
      const Outcome out = route(message(key, name), local_main());
      EXPECT_EQ(out.error(), "invalid invoke key") << key.value_or("(none)") << " " << name;
      EXPECT_TRUE(out.steps.empty()) << key.value_or("(none)") << " " << name;
    }
  }
  const Outcome nameless = route(message(kKey, std::nullopt), local_main());
  EXPECT_EQ(nameless.error(), "invalid command name");
  EXPECT_TRUE(nameless.steps.empty());
}

TEST_F(PageCallTest, RefusedCallNeverReachesItsArgumentsOrARoute) {
  for (const char* name : {"status", "plugin:window|set_title", "plugin:tray|new", "Echo"}) {
    const Outcome out = route(message(kKey, name), local_main());
    EXPECT_EQ(out.error(), std::string("Command ") + name + " not allowed by ACL");
    EXPECT_TRUE(out.steps.empty()) << name;
  }
  const Outcome other_window =
      route(message(kKey, "echo"),
            CallingWindow{.label = "private-1", .committed_url = "yarvo://localhost/", .local_page = true});
  EXPECT_EQ(other_window.error(), "Command echo not allowed by ACL");

  const Outcome bad_args =
      route(message(kKey, "echo", Err{"the call's arguments are not valid JSON"}), local_main());
  EXPECT_EQ(bad_args.error(), "the call's arguments are not valid JSON");
  EXPECT_EQ(bad_args.steps, std::vector<std::string>{"args"});
}

TEST_F(PageCallTest, PlatformKeysGoToThePlatformTableOthersToTheRouter) {
  const Outcome platform = route(message(kKey, "plugin:app|name"), local_main());
  EXPECT_EQ(platform.steps, (std::vector<std::string>{"args", "platform plugin:app|name"}));
  EXPECT_EQ(platform.sent, std::vector<Json>{Reply::ok_envelope("platform")});

  const Outcome routed = route(message(kKey, "plugin_echo"), local_main());
  EXPECT_EQ(routed.steps, (std::vector<std::string>{"args", "router plugin_echo"}));

  // The router's own answer is the only one: nothing from the shell.
  const Outcome echo = route(message(kKey, "echo"), local_main());
  EXPECT_EQ(echo.steps, (std::vector<std::string>{"args", "router echo"}));
  ASSERT_TRUE(echo.routed);
  EXPECT_EQ(echo.routed->args.json(), Json({{"text", "hi"}}));
  EXPECT_EQ(echo.sent, std::vector<Json>{Reply::ok_envelope("routed")});

  // A declined name gets the shell's answer, not the dropped reply's.
  EXPECT_EQ(route(message(kKey, "unknown_cmd"), local_main()).error(), "Command unknown_cmd not found");
  without_router_ = true;
  const Outcome nobody = route(message(kKey, "echo"), local_main());
  EXPECT_EQ(nobody.error(), "Command echo not found");
  EXPECT_EQ(nobody.steps, std::vector<std::string>{"args"});
}

TEST_F(PageCallTest, JudgesTheCommittedAddressAndHandsItOn) {
  // The bridge gives the address committed for the web view; while a
  // navigation is provisional that is still the old page's.
  struct Case {
    std::optional<std::string> address;
    bool admitted;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"https://app.yarvo.example/app/simulation?standalone=1", true},
           {"https://APP.yarvo.example:443/", true},
           {"https://cdn.yarvo.example/", false},
           {"http://app.yarvo.example/", false},
           {"yarvo://localhost/index.html", false},  // the scheme's address, not marked a local page
           {"not an address", false},
           {std::nullopt, false},  // nothing committed yet
       }) {
    const Outcome out = route(message(kKey, "echo"), remote_main(c.address));
    const std::string label = c.address.value_or("(none)");
    if (!c.admitted) {
      EXPECT_EQ(out.error(), "Command echo not allowed by ACL") << label;
      continue;
    }
    ASSERT_TRUE(out.routed) << label;
    EXPECT_EQ(out.routed->page_url, c.address);
    EXPECT_FALSE(out.routed->local_page);
    EXPECT_EQ(out.routed->window_label, "main");
  }

  const Outcome local = route(message(kKey, "echo"), local_main());
  ASSERT_TRUE(local.routed);
  EXPECT_TRUE(local.routed->local_page);
  EXPECT_EQ(local.routed->page_url, "yarvo://localhost/index.html");
}

}  // namespace
}  // namespace yarvo::shell
