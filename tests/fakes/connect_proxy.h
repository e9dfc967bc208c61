#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/result.h"
#include "tests/fakes/fake_daemon.h"

namespace yarvo::fakes {

// One CONNECT the proxy answered: 200 joined, 403 host not mapped, 502 its
// stand-in did not answer.
struct ProxiedConnect {
  std::string host;
  int port = 0;
  int status = 0;
};

// The CONNECT proxy (connect_proxy.py) on a loopback port: host name
// patterns ("app.yarvo.example", "*.yarvo.example") go to loopback ports,
// everything else is refused.
class ConnectProxy {
 public:
  // On `port` when given (say one a client was told about while nothing
  // listened there yet), else on any free one.
  static Result<std::unique_ptr<ConnectProxy>> start(const std::vector<std::pair<std::string, int>>& routes,
                                                     std::filesystem::path folder = {}, int port = 0);

  int port() const { return daemon_.port(); }
  // For https_proxy: "http://127.0.0.1:<port>".
  std::string url() const;

  // Sends a pattern to another port (or a new pattern somewhere) from the
  // next CONNECT on.
  void route(const std::string& pattern, int port);

  std::vector<ProxiedConnect> connects() const;
  std::string diagnostics() const { return daemon_.diagnostics(); }
  void stop() { daemon_.stop(); }

 private:
  ConnectProxy() = default;
  void write_routes();
  FakeDaemon daemon_;
  std::filesystem::path folder_;
  std::vector<std::pair<std::string, int>> routes_;
};

}  // namespace yarvo::fakes
