#include "tests/unit/game_client/download_server.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/environment.h"

extern char** environ;

namespace yarvo::testing {
namespace {

size_t append_to_string(char* data, size_t, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, count);
  return count;
}

size_t header_line(char* data, size_t, size_t count, void* out) {
  std::string line(data, count);
  if (line.rfind("Content-Range:", 0) == 0 || line.rfind("content-range:", 0) == 0) {
    std::string value = line.substr(14);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    *static_cast<std::string*>(out) = value;
  }
  return count;
}

}  // namespace

DownloadServer::DownloadServer(std::filesystem::path root) : scratch_(make_temp_dir("download-server")) {
  const std::string script = (source_dir() / "tests/fakes/download_server.py").string();
  const std::string port_file = (scratch_ / "port").string();
  const std::string log = (scratch_ / "requests.log").string();
  const std::string root_text = root.string();
  std::vector<const char*> argv = {"python3",         script.c_str(), "--root",
                                   root_text.c_str(), "--port-file",  port_file.c_str(),
                                   "--log",           log.c_str(),    nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The server must not hold the test's streams open.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, (scratch_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  const int spawned =
      posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start the download server");
  for (int i = 0; i < 500 && !std::filesystem::exists(port_file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream(port_file) >> port_;
  if (port_ == 0) throw std::runtime_error("the download server did not start");
}

DownloadServer::~DownloadServer() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string DownloadServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void DownloadServer::set_faults(const Json& rules) {
  const std::string body = rules.dump();
  CURL* easy = curl_easy_init();
  std::string answer;
  const std::string address = url("/__faults");
  curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_to_string);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
  const CURLcode result = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  if (result != CURLE_OK || answer != "ok") throw std::runtime_error("cannot set faults");
}

std::vector<Json> DownloadServer::requests() const {
  std::vector<Json> lines;
  std::ifstream in(scratch_ / "requests.log");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(Json::parse(line));
  }
  return lines;
}

std::vector<Json> DownloadServer::requests_for(const std::string& path) const {
  std::vector<Json> matching;
  for (Json& request : requests()) {
    if (request["path"] == path) matching.push_back(std::move(request));
  }
  return matching;
}

PlainAnswer plain_get(const std::string& url, const std::string& range) {
  PlainAnswer answer;
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  if (!range.empty()) curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_to_string);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, header_line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &answer.content_range);
  curl_easy_perform(easy);
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_easy_cleanup(easy);
  return answer;
}

}  // namespace yarvo::testing
