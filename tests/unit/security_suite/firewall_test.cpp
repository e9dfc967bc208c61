/*
 * Checks the firewall and connection commands in layers. The parsers get sample tool output
 * directly, then the commands run over the recording runner, which supplies the same output and
 * keeps the program and arguments of each call. Setting a rule is checked for its arguments and
 * its error texts, and at the end with a real child process through a fake ufw on PATH.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "src/security_suite/security_suite.h"
#include "src/system_monitor/host_services.h"
#include "tests/fakes/fake_tools.h"
#include "tests/unit/security_suite/fixture.h"

namespace yarvo::security {
namespace {

using testing::FakeSecurity;

// The sample holds lines that would tempt a loose match: the Default line and the last line have
// allow in lower case, and the DENY, REJECT and LIMIT rows share the rule layout without the ALLOW
// action.
constexpr const char* kUfwStatus =
    "Status: active\n"
    "Logging: on (low)\n"
    "Default: deny (incoming), allow (outgoing), disabled (routed)\n"
    "New profiles: skip\n"
    "\n"
    "To                         Action      From\n"
    "--                         ------      ----\n"
    "22/tcp                     ALLOW IN    Anywhere\n"
    "8080                       DENY IN     Anywhere\n"
    "443                        REJECT IN   Anywhere\n"
    "25                         LIMIT IN    Anywhere\n"
    "53                         ALLOW OUT   Anywhere (out)\r\n"
    "22/tcp (v6)                ALLOW IN    Anywhere (v6)   \n"
    "80                         allow in    lower case is not a rule line\n";

// Trimming touches the ends of a line only: the carriage return after the port 53 row and the
// spaces after the v6 row go, while the padding between columns stays.
TEST(ParseUfwRules, KeepsTheAllowLinesTrimmed) {
  EXPECT_EQ(parse_ufw_rules(kUfwStatus), Json::parse(R"json([
    {"rule": "22/tcp                     ALLOW IN    Anywhere"},
    {"rule": "53                         ALLOW OUT   Anywhere (out)"},
    {"rule": "22/tcp (v6)                ALLOW IN    Anywhere (v6)"}])json"));
  // Empty output and an inactive firewall both give an empty array, not null.
  EXPECT_EQ(parse_ufw_rules(""), Json::array());
  EXPECT_EQ(parse_ufw_rules("Status: inactive\n"), Json::array());
}

constexpr const char* kSsOutput =
    "Netid State  Recv-Q Send-Q Local Address:Port  Peer Address:Port Process\n"
    "udp   ESTAB  0      0      192.168.1.20:41234  1.1.1.1:53        users:((\"dns\",pid=812,fd=9))\n"
    "tcp   LISTEN 0      128    0.0.0.0:22          0.0.0.0:*         users:((\"sshd\",pid=700,fd=3))\n"
    "tcp   ESTAB  0      0      10.0.0.5:22         10.0.0.9:50000    users:((\"sshd\",pid=901,fd=4))\n"
    "tcp   ESTAB  0      0      [::1]:631           [::1]:40000\n"
    "tcp   ESTAB  0\n";

// The state decides, not the protocol, so the udp row stays and the LISTEN row goes. The pid value
// is the whole Process column as text, empty when the row has none. A row cut short after its
// state still yields an entry, with empty fields.
TEST(ParseConnections, KeepsEstablishedLinesOfEveryProtocol) {
  EXPECT_EQ(parse_connections(kSsOutput), Json::parse(R"json([
    {"local": "192.168.1.20:41234", "pid": "users:((\"dns\",pid=812,fd=9))", "remote": "1.1.1.1:53"},
    {"local": "10.0.0.5:22", "pid": "users:((\"sshd\",pid=901,fd=4))", "remote": "10.0.0.9:50000"},
    {"local": "[::1]:631", "pid": "", "remote": "[::1]:40000"},
    {"local": "", "pid": "", "remote": ""}])json"));
}

TEST(FwRulesAndNetInspect, RunTheirToolWithFixedArguments) {
  FakeSecurity fake;
  fake.tools.outputs["ufw"] = kUfwStatus;
  fake.tools.outputs["ss"] = kSsOutput;
  State state;
  const auto rules = fw_rules(fake.env(), state);
  EXPECT_EQ(rules->at("engine"), "ufw");
  EXPECT_EQ(rules->at("rules").size(), 3u);
  const auto connections = net_inspect(fake.env(), state);
  EXPECT_EQ(connections->at("engine"), "ss");
  EXPECT_EQ(connections->at("connections").size(), 4u);
  // A wrong count has to end the test here, because the lines below index into calls.
  ASSERT_EQ(fake.tools.calls.size(), 2u);
  EXPECT_EQ(fake.tools.calls[0].program, "ufw");
  EXPECT_EQ(fake.tools.calls[0].args, (std::vector<std::string>{"status", "verbose"}));
  EXPECT_EQ(fake.tools.calls[1].program, "ss");
  EXPECT_EQ(fake.tools.calls[1].args, (std::vector<std::string>{"-tunp"}));
}

// Only the exact word allow is passed on as allow; Allow, the empty string and allow with more
// text behind it become deny. Port 0 is still a port, so it adds the port arguments, unlike
// nullopt.
TEST(FwSetRule, PassesTheActionAndPortAsSeparateArguments) {
  struct Case {
    std::string action;
    std::optional<std::uint16_t> port;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"allow", std::nullopt, {"allow"}},
      {"deny", 8080, {"deny", "from", "any", "to", "any", "port", "8080"}},
      {"Allow", std::nullopt, {"deny"}},
      {"", 0, {"deny", "from", "any", "to", "any", "port", "0"}},
      {"allow; reboot", 65535, {"deny", "from", "any", "to", "any", "port", "65535"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.action + "'");
    FakeSecurity fake;
    State state;
    const auto answer = fw_set_rule(fake.env(), state, "my rule", c.action, c.port);
    ASSERT_TRUE(answer.ok()) << answer.error();
    // The answer names the action handed to ufw, not the one asked for: a request for Allow is
    // answered with deny.
    EXPECT_EQ(*answer, (Json{{"action", c.args[0]}, {"engine", "ufw"}, {"set", "my rule"}}));
    ASSERT_EQ(fake.tools.calls.size(), 1u);
    EXPECT_EQ(fake.tools.calls[0].program, "ufw");
    EXPECT_EQ(fake.tools.calls[0].args, c.args);
  }
}

TEST(FwSetRule, ReportsARuleThatWasNotApplied) {
  // These are raw wait statuses. The exit code sits above the low eight bits, so 1 << 8 means exit
  // status 1, while a bare SIGKILL, 9, means the process was ended by that signal.
  const std::pair<std::optional<int>, std::string> cases[] = {
      {std::nullopt, "firewall rule not set: ufw could not be started"},
      {1 << 8, "firewall rule not set: ufw exited with status 1"},
      {SIGKILL, "firewall rule not set: ufw ended by signal 9"},
  };
  for (const auto& [status, error] : cases) {
    SCOPED_TRACE(error);
    FakeSecurity fake;
    fake.tools.wait_status = status;
    State state;
    const auto answer = fw_set_rule(fake.env(), state, "r", "allow", 22);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), error);
  }
}

TEST(FwSetRule, FakeUfwFirstOnPath) {
  FakeSecurity fake;
  fakes::FakeToolsOnPath tools;
  // The environment below really starts programs, so without the fake in place the call could
  // reach the host's own ufw.
  ASSERT_TRUE(tools.add("ufw").ok());
  SecurityEnv real = fake.real_env();
  State state;
  EXPECT_TRUE(fw_set_rule(real, state, "ssh", "allow", 22).ok());
  ASSERT_TRUE(tools.add("ufw", {.exit_code = 1}).ok());
  EXPECT_EQ(fw_set_rule(real, state, "web", "deny", std::nullopt).error(),
            "firewall rule not set: ufw exited with status 1");
  // The argument log spans both runs: replacing the fake by one that exits with 1 keeps the call
  // already recorded.
  EXPECT_EQ(tools.arguments("ufw"), (std::vector<std::vector<std::string>>{
                                        {"allow", "from", "any", "to", "any", "port", "22"}, {"deny"}}));
}

}  // namespace
}  // namespace yarvo::security
