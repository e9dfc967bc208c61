#include "tests/unit/shared_signin/service_fixture.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "shared-signin/src/service_identity.h"
#include "tests/support/environment.h"

namespace yarvo::signin::testing {

namespace {

using namespace std::chrono_literals;

void run_or_abort(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    ADD_FAILURE() << "fixture command failed: " << command;
    std::abort();
  }
}

// The complete lines of a log the fixture appends to (one still being
// written is left for the next look).
std::vector<Json> json_lines(const std::filesystem::path& file) {
  std::vector<Json> all;
  std::ifstream log(file);
  for (std::string line; std::getline(log, line);) {
    if (log.eof()) break;
    if (!line.empty()) all.push_back(Json::parse(line));
  }
  return all;
}

std::string host_of_origin() { return std::string(kServiceOrigin.substr(kServiceOrigin.find("://") + 3)); }

}  // namespace

ServiceFixture::ServiceFixture() : folder_(yarvo::testing::make_temp_dir("service-fixture")) {
  const std::string dir = folder_.string();
  const std::string host = host_of_origin();
  std::ofstream(folder_ / "ext.cnf") << "subjectAltName=DNS:" << host << "\nbasicConstraints=CA:FALSE\n";
  run_or_abort(
      "cd '" + dir +
      "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key "
      "-out ca.pem -days 2 -subj '/CN=sign-in test CA'");
  run_or_abort("cd '" + dir +
               "' && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key "
               "-out server.csr -subj '/CN=" +
               host + "'");
  run_or_abort(
      "cd '" + dir +
      "' && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
      "-days 2 -extfile ext.cnf");
  set_routes(Json::object());
  std::ofstream(folder_ / "log.jsonl").flush();

  int out[2];
  if (pipe(out) != 0) std::abort();
  const std::string script =
      (yarvo::testing::source_dir() / "tests/unit/shared_signin/service_fixture.py").string();
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execlp("python3", "python3", script.c_str(), (dir + "/server.pem").c_str(), (dir + "/server.key").c_str(),
           (dir + "/routes.json").c_str(), (dir + "/log.jsonl").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  close(out[0]);
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) {
    ADD_FAILURE() << "the service fixture did not start";
    std::abort();
  }
}

ServiceFixture::~ServiceFixture() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void ServiceFixture::set_routes(const Json& routes) {
  const auto temp = folder_ / "routes.json.new";
  std::ofstream(temp) << routes.dump();
  std::filesystem::rename(temp, folder_ / "routes.json");
}

std::vector<Json> ServiceFixture::requests() const { return json_lines(folder_ / "log.jsonl"); }

std::vector<Json> ServiceFixture::replies(std::size_t at_least) const {
  const auto limit = std::chrono::steady_clock::now() + 10s;
  auto all = json_lines(folder_ / "log.jsonl.replies");
  while (all.size() < at_least && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(20ms);
    all = json_lines(folder_ / "log.jsonl.replies");
  }
  return all;
}

void ServiceFixture::clear_requests() {
  std::ofstream(folder_ / "log.jsonl", std::ios::trunc).flush();
  std::ofstream(folder_ / "log.jsonl.replies", std::ios::trunc).flush();
}

HttpClientSettings ServiceFixture::settings() const {
  auto settings = signin_client_settings();
  settings.test_ca_file = (folder_ / "ca.pem").string();
  settings.test_connect_to = host_of_origin() + ":443:127.0.0.1:" + std::to_string(port_);
  return settings;
}

SigninHttpClient ServiceFixture::client() const {
  return SigninHttpClient(std::string(kServiceOrigin), settings());
}

SigninHttpClient ServiceFixture::unreachable_client() {
  auto settings = signin_client_settings();
  settings.test_connect_to = host_of_origin() + ":443:127.0.0.1:1";
  return SigninHttpClient(std::string(kServiceOrigin), settings);
}

KeyringEntryNames test_keyring_names() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '.';
  }
  return {"test.yarvo." + name + ".desktop.signin", "shared"};
}

SigninContext test_context(const SigninHttpClient& client, const std::filesystem::path& store_dir) {
  return SigninContext{test_keyring_names(), store_dir, 3s, client};
}

}  // namespace yarvo::signin::testing
