/*
 * Checks av_update, which probes the mirror with curl and reports online only for a status of 200.
 * The command is driven at three depths: a fake runner with canned output, a fake curl program
 * found through PATH, and real curl against a loopback HTTP server. The first two hold it to one
 * exact argument list, and the last shows that what real curl prints is understood.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "src/security_suite/security_suite.h"
#include "src/system_monitor/host_services.h"
#include "tests/fakes/fake_tools.h"
#include "tests/fakes/service_standin.h"
#include "tests/unit/security_suite/fixture.h"

namespace yarvo::security {
namespace {

using testing::FakeSecurity;

// With the body sent to /dev/null and -w printing the status code, curl's standard output is the
// code alone; --max-time ends the probe after 5 seconds.
const std::vector<std::string> kProbeArgs = {
    "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "5", "https://yarvo.example/clamav"};

TEST(AvUpdate, ProbesTheMirrorWithCurlAndReadsOnlyTheStatus) {
  struct Case {
    std::string output;
    bool online;
  };
  // Outer white space is dropped and the rest must be exactly 200, so " 200\n" is online while
  // "2000" and "200 OK" are not. curl prints 000 when it got no HTTP answer.
  const Case cases[] = {{"200", true},   {" 200\n", true}, {"404", false},   {"000", false},
                        {"2000", false}, {"", false},      {"200 OK", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("curl wrote '" + c.output + "'");
    FakeSecurity fake;
    fake.tools.outputs["curl"] = c.output;
    State state;
    const auto answer = av_update(fake.env(), state);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, (Json{{"message", c.online ? "signatures updated" : "offline — last signatures kept"},
                             {"mirror", "https://yarvo.example/clamav"},
                             {"online", c.online}}));
    // One probe for each update, also when the answer is offline: there is no second try.
    ASSERT_EQ(fake.tools.calls.size(), 1u);
    EXPECT_EQ(fake.tools.calls[0].program, "curl");
    EXPECT_EQ(fake.tools.calls[0].args, kProbeArgs);
  }
}

TEST(AvUpdate, FakeCurlFirstOnPathGetsTheArgumentsOneByOne) {
  FakeSecurity fake;
  fakes::FakeToolsOnPath tools;
  ASSERT_TRUE(tools.add("curl", {.stdout_text = "200", .stderr_text = "oops\n", .exit_code = 7}).ok());
  SecurityEnv real = fake.real_env();
  State state;
  EXPECT_EQ(av_update(real, state)->at("online"), true);  // exit status and stderr are not looked at
  EXPECT_EQ(tools.arguments("curl"), std::vector<std::vector<std::string>>{kProbeArgs});
}

TEST(AvUpdate, CurlThatCannotStartIsOffline) {
  FakeSecurity fake;
  fakes::FakeToolsOnPath tools;
  // No fake curl is added, so the program cannot be found; the command must still answer, with
  // online false.
  tools.only_fakes_on_path();
  SecurityEnv real = fake.real_env();
  State state;
  const auto answer = av_update(real, state);
  EXPECT_EQ(answer->at("online"), false);
}

// A small HTTP server on loopback: /clamav answers 200, everything else 404.
TEST(AvUpdate, RealCurlAgainstALoopbackServer) {
  // curl takes proxies from the environment, and one named there could get the loopback requests
  // in place of the server.
  for (const char* variable :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::unsetenv(variable);
  // The mirror on plain HTTP: /clamav answers 200, anything else 404.
  auto server = fakes::ServiceStandIn::start(Json::array({{{"path", "/clamav"}, {"body", "ok"}}}),
                                             {.plain_http = true});
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string base = "http://127.0.0.1:" + std::to_string((*server)->port());
  struct Case {
    std::string origin;
    bool online;
  };
  // av_update appends /clamav to the origin, so the second row asks for /missing/clamav, which has
  // no route.
  const Case cases[] = {
      {base, true},
      {base + "/missing", false},  // the mirror answers 404
      {"http://127.0.0.1:" + std::to_string(fakes::unused_loopback_port()), false},
  };
  FakeSecurity fake;
  sysmon::SpawnToolRunner runner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    // The origin is part of the environment, hence a new one for each case; the runner is shared.
    SecurityEnv env{c.origin, std::nullopt, (fake.dir / "q").string(), runner};
    State state;
    const auto answer = av_update(env, state);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer->at("online"), c.online);
    EXPECT_EQ(answer->at("mirror"), c.origin + "/clamav");
  }
}

}  // namespace
}  // namespace yarvo::security
