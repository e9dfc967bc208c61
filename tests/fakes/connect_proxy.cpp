/*
 * Runs connect_proxy.py as a child process and talks to it through files in one folder. The route
 * map goes in as routes.json; the port, the connect log and the diagnostics come back. The map is
 * written before the script starts, and each later change rewrites it whole from routes_.
 */
#include "tests/fakes/connect_proxy.h"

#include <algorithm>

#include "support/json.h"
#include "tests/fakes/logs.h"
#include "tests/fakes/service_standin.h"
#include "tests/support/environment.h"

namespace yarvo::fakes {

Result<std::unique_ptr<ConnectProxy>> ConnectProxy::start(
    const std::vector<std::pair<std::string, int>>& routes, std::filesystem::path folder, int port) {
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<ConnectProxy> proxy(new ConnectProxy);
  proxy->folder_ = folder.empty() ? testing::make_temp_dir("connect-proxy") : folder;
  std::filesystem::create_directories(proxy->folder_);
  proxy->routes_ = routes;
  proxy->write_routes();
  const auto& dir = proxy->folder_;
  auto started = proxy->daemon_.start(
      {python_interpreter(), (testing::source_dir() / "tests/fakes/connect_proxy.py").string(), "--map-file",
       (dir / "routes.json").string(), "--log", (dir / "connects.jsonl").string(), "--port-file",
       (dir / "port").string(), "--stderr-file", (dir / "diagnostics.log").string(), "--port",
       std::to_string(port)},
      dir / "port", dir / "diagnostics.log");
  if (!started) return Err{started.error()};
  return proxy;
}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

void ConnectProxy::route(const std::string& pattern, int port) {
  auto same =
      std::find_if(routes_.begin(), routes_.end(), [&](const auto& item) { return item.first == pattern; });
  // A known pattern changes port in place: moving "app.yarvo.example" from 4001 to 4002 leaves one
  // pair, not two.
  if (same != routes_.end()) {
    same->second = port;
  } else {
    routes_.emplace_back(pattern, port);
  }
  write_routes();
}

void ConnectProxy::write_routes() {
  Json map = Json::object();
  for (const auto& [pattern, port] : routes_) map[pattern] = port;
  write_file_atomically(folder_ / "routes.json", map.dump());
}

std::vector<ProxiedConnect> ConnectProxy::connects() const {
  std::vector<ProxiedConnect> connects;
  for (const auto& record : read_json_lines(folder_ / "connects.jsonl")) {
    // A record whose port is absent or not an integer is still listed, with port 0.
    const auto port = record.value("port", Json());
    connects.push_back({record.value("host", ""), port.is_number_integer() ? port.get<int>() : 0,
                        record.value("status", 0)});
  }
  return connects;
}

}  // namespace yarvo::fakes
