#include "tests/fakes/fake_service.h"

#include <cstdlib>
#include <sstream>

namespace yarvo::fakes {

std::vector<std::string> service_host_names() {
  // Names are separated by blanks, and an unset or empty variable falls back to the default four.
  // A value of blanks alone is not empty, so it yields no hosts.
  const char* listed = std::getenv("YARVO_TEST_HOSTS");
  std::istringstream words(
      listed && *listed ? listed : "app.yarvo.example cdn.yarvo.example *.yarvo.example yarvo.example");
  std::vector<std::string> hosts;
  for (std::string host; words >> host;) hosts.push_back(host);
  return hosts;
}

std::vector<std::string> proxied_environment(const std::string& proxy_url,
                                             const std::vector<std::pair<std::string, std::string>>& set) {
  auto all = set;
  all.insert(all.begin(), {"https_proxy", proxy_url});
  // The first list names settings that could compete with https_proxy; no_proxy can exempt hosts
  // from the proxy altogether.
  return environment_with(
      {"http_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}, all);
}

Result<std::unique_ptr<FakeService>> FakeService::start(const Json& routes, StandInOptions options) {
  std::unique_ptr<FakeService> service(new FakeService);
  auto standin = ServiceStandIn::start(routes, std::move(options));
  if (!standin) return Err{standin.error()};
  service->standin_ = std::move(*standin);
  std::vector<std::pair<std::string, int>> proxy_routes;
  for (const auto& host : service_host_names()) proxy_routes.emplace_back(host, service->standin_->port());
  auto proxy = ConnectProxy::start(proxy_routes);
  if (!proxy) return Err{proxy.error()};
  service->proxy_ = std::move(*proxy);
  return service;
}

std::vector<std::string> FakeService::environment(
    const std::vector<std::pair<std::string, std::string>>& set) const {
  return proxied_environment(proxy_->url(), set);
}

Result<Captured> FakeService::run(std::vector<std::string> argv,
                                  std::optional<std::chrono::milliseconds> limit,
                                  const std::vector<std::pair<std::string, std::string>>& set) const {
  SpawnOptions options;
  options.argv = std::move(argv);
  options.env = environment(set);
  options.stderr_stream = ChildStream::Pipe;
  options.new_process_group = true;
  return run_capture(std::move(options), limit);
}

}  // namespace yarvo::fakes
