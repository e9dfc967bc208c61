#include "tests/fakes/netns.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/fake_service.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/waiting.h"

namespace yarvo::fakes {
namespace {

using ::testing::ElementsAre;
using testing::exit_code;
using ::testing::HasSubstr;
using testing::read_file;

std::unique_ptr<FakeService> start_service(const Json& routes) {
  auto service = FakeService::start(routes);
  EXPECT_TRUE(service.ok()) << service.error();
  return service.ok() ? std::move(*service) : nullptr;
}

// curl's answer body, then a line with its verification result and status.
Captured curl(const FakeService& service, std::vector<std::string> arguments) {
  std::vector<std::string> argv = {"curl", "-sS", "--max-time",
                                   "30",   "-w",  "\n%{ssl_verify_result} %{http_code}"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto result = service.run(argv);
  EXPECT_TRUE(result.ok()) << result.error();
  return result.ok() ? *result : Captured{};
}

TEST(StandIn, CurlReachesItAsTheServiceHostWithVerifiedTls) {
  YARVO_REQUIRE_NETNS();
  auto service = start_service(Json::parse(R"([{"method": "GET", "path": "/ping", "body": "pong"}])"));
  ASSERT_TRUE(service);

  for (const std::string host :
       {"app.yarvo.example", "cdn.yarvo.example", "yarvo.example", "eu.yarvo.example"}) {
    SCOPED_TRACE(host);
    const auto answer = curl(*service, {"https://" + host + "/ping"});
    EXPECT_EQ(answer.stdout_bytes, "pong\n0 200") << answer.stderr_bytes;
    EXPECT_EQ(exit_code(answer.wait_status), 0);
  }
  const auto requests = service->standin().requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/ping");
  EXPECT_EQ(requests[0].header("host"), "app.yarvo.example");
  EXPECT_THAT(requests[0].header("user-agent"), HasSubstr("curl/"));
  const auto connects = service->proxy().connects();
  ASSERT_FALSE(connects.empty());
  EXPECT_EQ(connects[0].host, "app.yarvo.example");
  EXPECT_EQ(connects[0].port, 443);
  EXPECT_EQ(connects[0].status, 200);
}

TEST(StandIn, OnlyTheTestCaMakesItTrusted) {
  YARVO_REQUIRE_NETNS();
  auto service = start_service(Json::parse(R"([{"path": "*", "body": "x"}])"));
  ASSERT_TRUE(service);
  // A bundle without the test CA: the handshake must fail, which shows that
  // verification is on and the CA is what passes it.
  std::filesystem::path other_ca;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/ca-certificates/mozilla")) {
    other_ca = entry.path();
    break;
  }
  ASSERT_FALSE(other_ca.empty());
  const auto refused = curl(*service, {"--cacert", other_ca.string(), "https://app.yarvo.example/"});
  EXPECT_EQ(exit_code(refused.wait_status), 60) << refused.stderr_bytes;
  // And the name must be in the certificate.
  service->proxy().route("unlisted.example", service->standin().port());
  const auto wrong_name = curl(*service, {"https://unlisted.example/"});
  EXPECT_EQ(exit_code(wrong_name.wait_status), 60) << wrong_name.stderr_bytes;
  EXPECT_TRUE(service->standin().requests().empty());
}

TEST(StandIn, AnswersFollowTheRoutesFile) {
  YARVO_REQUIRE_NETNS();
  auto service = start_service(Json::parse(R"([
    {"method": "GET", "path": "/api/entitlements/me", "status": 401, "body": "{\"error\":\"no\"}",
     "headers": {"Content-Type": "application/json"}},
    {"path": "/api/sso/ticket?kind=a", "body": "ticket a"},
    {"method": "POST", "path": "/api/*", "status": 201, "body": "made", "set_cookie": ["sid=1; Secure", "lang=en"]},
    {"path": "/manifest.json", "body_file": "manifest.json", "delay_ms": 50}
  ])"));
  ASSERT_TRUE(service);
  service->standin().write_body_file("manifest.json", "{\"files\":[]}");

  struct {
    std::vector<std::string> arguments;
    std::string body_and_status;
    std::string header_seen;  // in curl's dump of the answer headers, in lower case
  } cases[] = {
      {{"https://app.yarvo.example/api/entitlements/me"},
       "{\"error\":\"no\"}\n0 401",
       "content-type: application/json"},
      {{"https://app.yarvo.example/api/sso/ticket?kind=a"}, "ticket a\n0 200", ""},
      {{"https://app.yarvo.example/api/sso/ticket?kind=b"}, "no route\n0 404", ""},
      {{"-X", "POST", "--data-binary", "user=a&pw=b", "https://app.yarvo.example/api/auth/login"},
       "made\n0 201",
       "set-cookie: sid=1; secure"},
      {{"https://app.yarvo.example/api/auth/login"}, "no route\n0 404", ""},
      {{"https://cdn.yarvo.example/manifest.json"}, "{\"files\":[]}\n0 200", ""},
  };
  const auto headers_file = service->standin().folder() / "answer-headers";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    auto arguments = c.arguments;
    arguments.insert(arguments.begin(), {"-D", headers_file.string()});
    const auto answer = curl(*service, arguments);
    EXPECT_EQ(answer.stdout_bytes, c.body_and_status) << answer.stderr_bytes;
    if (!c.header_seen.empty()) {
      std::string headers = read_file(headers_file);
      for (auto& letter : headers)
        letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
      EXPECT_THAT(headers, HasSubstr(c.header_seen));
    }
  }
  const auto requests = service->standin().requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  EXPECT_EQ(requests[3].method, "POST");
  EXPECT_EQ(requests[3].path, "/api/auth/login");
  EXPECT_EQ(requests[3].body, "user=a&pw=b");
  EXPECT_EQ(requests[1].path, "/api/sso/ticket?kind=a");

  // A changed answer mid-run is served from the next request on.
  service->standin().set_routes(Json::parse(R"([{"path": "/api/entitlements/me", "body": "now yes"}])"));
  EXPECT_EQ(curl(*service, {"https://app.yarvo.example/api/entitlements/me"}).stdout_bytes, "now yes\n0 200");
}

bool accepts_connections(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

TEST(StandIn, EndsWithTheTestThatStartedIt) {
  // Forked at the statement (the default style), so the child writes to the
  // folder made here.
  const auto port_file = testing::make_temp_dir("standin-owner") / "port";
  // A test that dies without stopping its stand-in.
  EXPECT_EXIT(
      {
        auto standin = ServiceStandIn::start(Json::array(), {.plain_http = true});
        if (!standin.ok()) std::_Exit(1);
        write_file_atomically(port_file, std::to_string((*standin)->port()));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const int port = std::atoi(read_file(port_file).c_str());
  ASSERT_GT(port, 0);
  bool closed = false;
  for (int i = 0; i < 200 && !closed; ++i) {
    closed = !accepts_connections(port);
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(closed) << "the stand-in outlived its test";
}

TEST(Proxy, RefusesOtherHostsAndReportsAStoppedStandIn) {
  YARVO_REQUIRE_NETNS();
  auto service = start_service(Json::parse(R"([{"path": "*", "body": "up"}])"));
  ASSERT_TRUE(service);

  const auto elsewhere = curl(*service, {"https://example.org/"});
  EXPECT_EQ(exit_code(elsewhere.wait_status), 56) << elsewhere.stderr_bytes;  // the tunnel was refused
  EXPECT_THAT(elsewhere.stderr_bytes, HasSubstr("403"));

  EXPECT_EQ(curl(*service, {"https://app.yarvo.example/"}).stdout_bytes, "up\n0 200");
  service->standin().stop();
  const auto down = curl(*service, {"https://app.yarvo.example/"});
  EXPECT_EQ(exit_code(down.wait_status), 56) << down.stderr_bytes;
  EXPECT_THAT(down.stderr_bytes, HasSubstr("502"));

  std::vector<int> statuses;
  for (const auto& connect : service->proxy().connects()) statuses.push_back(connect.status);
  EXPECT_THAT(statuses, ElementsAre(403, 200, 502));

  // Nothing leaves the namespace even without the proxy: no route but lo.
  SpawnOptions direct;
  direct.argv = {"curl", "-sS", "--max-time", "3", "https://93.184.215.14/"};
  direct.env = environment_with({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
  direct.stderr_stream = ChildStream::Pipe;
  auto direct_answer = run_capture(direct, std::chrono::seconds(30));
  ASSERT_TRUE(direct_answer.ok()) << direct_answer.error();
  // Could not connect, or no answer at all: either way nothing got out.
  EXPECT_THAT(exit_code(direct_answer->wait_status), ::testing::AnyOf(7, 28)) << direct_answer->stderr_bytes;
}

}  // namespace
}  // namespace yarvo::fakes
