#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "src/security_suite/security_suite.h"
#include "src/system_monitor/host_services.h"
#include "support/spawn.h"
#include "tests/unit/security_suite/fixture.h"

namespace yarvo::security {
namespace {

using testing::FakeSecurity;

const std::vector<std::string> kProbeArgs = {
    "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "5", "https://yarvo.example/clamav"};

TEST(AvUpdate, ProbesTheMirrorWithCurlAndReadsOnlyTheStatus) {
  struct Case {
    std::string output;
    bool online;
  };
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
    ASSERT_EQ(fake.tools.calls.size(), 1u);
    EXPECT_EQ(fake.tools.calls[0].program, "curl");
    EXPECT_EQ(fake.tools.calls[0].args, kProbeArgs);
  }
}

TEST(AvUpdate, FakeCurlFirstOnPathGetsTheArgumentsOneByOne) {
  FakeSecurity fake;
  const auto bin = fake.dir / "bin";
  const auto log = fake.dir / "argv.log";
  testing::write_script(bin / "curl", "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.string() +
                                          "'; done\necho oops >&2\nprintf 200\nexit 7\n");
  testing::PathPrefix path(bin);
  SecurityEnv real = fake.real_env();
  State state;
  EXPECT_EQ(av_update(real, state)->at("online"), true);  // exit status and stderr are not looked at
  std::string expected;
  for (const auto& arg : kProbeArgs) expected += arg + "\n";
  EXPECT_EQ(testing::read_file(log), expected);
}

TEST(AvUpdate, CurlThatCannotStartIsOffline) {
  FakeSecurity fake;
  const auto empty_bin = fake.dir / "nothing";
  std::filesystem::create_directories(empty_bin);
  const char* saved = std::getenv("PATH");
  const std::string saved_path = saved ? saved : "";
  ::setenv("PATH", empty_bin.c_str(), 1);
  SecurityEnv real = fake.real_env();
  State state;
  const auto answer = av_update(real, state);
  ::setenv("PATH", saved_path.c_str(), 1);
  EXPECT_EQ(answer->at("online"), false);
}

// A small HTTP server on loopback: /clamav answers 200, everything else 404.
class LoopbackServer {
 public:
  LoopbackServer() {
    SpawnOptions options;
    options.argv = {"python3", "-c", R"(
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200 if self.path == "/clamav" else 404)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
sys.stdout.close()
server.serve_forever()
)"};
    options.stdout_stream = ChildStream::Pipe;
    auto child = spawn_child(options);
    if (!child) return;
    pid_ = child->pid;
    std::string line;
    char c;
    while (::read(child->stdout_fd, &c, 1) == 1 && c != '\n') line += c;
    ::close(child->stdout_fd);
    if (!line.empty()) port_ = std::stoi(line);
  }
  ~LoopbackServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      (void)wait_child(pid_);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

int closed_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(AvUpdate, RealCurlAgainstALoopbackServer) {
  for (const char* variable :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::unsetenv(variable);
  LoopbackServer server;
  ASSERT_GT(server.port(), 0) << "python3 http.server did not start";
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  struct Case {
    std::string origin;
    bool online;
  };
  const Case cases[] = {
      {base, true},
      {base + "/missing", false},  // the mirror answers 404
      {"http://127.0.0.1:" + std::to_string(closed_loopback_port()), false},
  };
  FakeSecurity fake;
  sysmon::SpawnToolRunner runner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    SecurityEnv env{testing::kPanel, c.origin, std::nullopt, (fake.dir / "q").string(), runner};
    State state;
    const auto answer = av_update(env, state);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer->at("online"), c.online);
    EXPECT_EQ(answer->at("mirror"), c.origin + "/clamav");
  }
}

}  // namespace
}  // namespace yarvo::security
