#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/json.h"
#include "support/result.h"
#include "support/spawn.h"
#include "tests/fakes/connect_proxy.h"
#include "tests/fakes/service_standin.h"

namespace yarvo::fakes {

// The service host names of this namespace: $YARVO_TEST_HOSTS (set by
// in-netns), else the defaults.
std::vector<std::string> service_host_names();

// Our environment with every proxy variable dropped and https_proxy set to
// the given proxy (plus the given variables).
std::vector<std::string> proxied_environment(
    const std::string& proxy_url, const std::vector<std::pair<std::string, std::string>>& set = {});

// The usual set-up of an end-to-end test: the stand-in, and a proxy that
// sends every service host name to it.
class FakeService {
 public:
  static Result<std::unique_ptr<FakeService>> start(const Json& routes, StandInOptions options = {});

  ServiceStandIn& standin() { return *standin_; }
  ConnectProxy& proxy() { return *proxy_; }

  // For a child: our environment with https_proxy pointing at the proxy.
  std::vector<std::string> environment(
      const std::vector<std::pair<std::string, std::string>>& set = {}) const;
  // Runs argv with that environment; stdout captured, stderr too.
  Result<Captured> run(std::vector<std::string> argv,
                       std::optional<std::chrono::milliseconds> limit = std::chrono::seconds(60),
                       const std::vector<std::pair<std::string, std::string>>& set = {}) const;

 private:
  FakeService() = default;
  std::unique_ptr<ServiceStandIn> standin_;
  std::unique_ptr<ConnectProxy> proxy_;
};

}  // namespace yarvo::fakes
