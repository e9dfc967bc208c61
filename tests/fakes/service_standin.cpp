#include "tests/fakes/service_standin.h"

#include <unistd.h>

#include <cstdlib>

#include "tests/fakes/logs.h"
#include "tests/support/environment.h"

namespace yarvo::fakes {

std::string python_interpreter() {
  return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

std::string LoggedRequest::header(const std::string& lower_case_name) const {
  auto found = headers.find(lower_case_name);
  return found == headers.end() ? "" : found->second;
}

Result<std::unique_ptr<ServiceStandIn>> ServiceStandIn::start(const Json& routes, StandInOptions options) {
  std::unique_ptr<ServiceStandIn> standin(new ServiceStandIn);
  standin->folder_ = options.folder.empty() ? testing::make_temp_dir("service-standin") : options.folder;
  std::filesystem::create_directories(standin->folder_);
  standin->set_routes(routes);

  const auto& folder = standin->folder_;
  std::vector<std::string> argv = {python_interpreter(),
                                   (testing::source_dir() / "tests/fakes/service_standin.py").string(),
                                   "--routes",
                                   (folder / "routes.json").string(),
                                   "--log",
                                   (folder / "requests.jsonl").string(),
                                   "--port-file",
                                   (folder / "port").string(),
                                   "--stderr-file",
                                   (folder / "diagnostics.log").string()};
  if (options.plain_http) {
    argv.push_back("--plain");
  } else {
    auto from_env = [](const char* name) {
      const char* value = std::getenv(name);
      return std::string(value ? value : "");
    };
    const std::string certificate =
        options.certificate.empty() ? from_env("YARVO_TEST_CERT") : options.certificate.string();
    const std::string key = options.key.empty() ? from_env("YARVO_TEST_KEY") : options.key.string();
    if (certificate.empty() || key.empty()) {
      return Err{"no certificate for the stand-in: run inside tests/fakes/in-netns or pass one"};
    }
    argv.insert(argv.end(), {"--cert", certificate, "--key", key});
  }
  auto started = standin->daemon_.start(argv, folder / "port", folder / "diagnostics.log");
  if (!started) return Err{started.error()};
  return standin;
}

void ServiceStandIn::set_routes(const Json& routes) {
  write_file_atomically(folder_ / "routes.json", routes.dump(2));
}

std::filesystem::path ServiceStandIn::write_body_file(const std::string& name, const std::string& bytes) {
  const auto path = folder_ / name;
  write_file_atomically(path, bytes);
  return path;
}

std::vector<LoggedRequest> ServiceStandIn::requests() const {
  std::vector<LoggedRequest> requests;
  for (const auto& record : read_json_lines(folder_ / "requests.jsonl")) {
    LoggedRequest request;
    request.method = record.value("method", "");
    request.path = record.value("path", "");
    request.body = record.value("body", "");
    const Json headers = record.value("headers", Json::object());
    for (const auto& [name, value] : headers.items()) {
      request.headers[name] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

}  // namespace yarvo::fakes
