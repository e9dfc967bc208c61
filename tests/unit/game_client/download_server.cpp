/*
 * Runs a Python download server as a child process and talks to it through libcurl. The
 * constructor hands the child paths in a scratch folder for its port, request log and error
 * output. Fault rules are posted to and read from a path on the same server, while requests are
 * read back from the log file on each call.
 */
#include "tests/unit/game_client/download_server.h"

#include <curl/curl.h>

#include <fstream>
#include <stdexcept>

#include "tests/fakes/service_standin.h"
#include "tests/support/environment.h"

namespace yarvo::testing {
namespace {

// libcurl passes 1 as the element size, so the count is the number of bytes. Returning a different
// number would abort the transfer.
size_t append_to_string(char* data, size_t, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, count);
  return count;
}

// Gets one header line per call, with its line ending and without a terminating zero, so the
// length must come from the count.
size_t header_line(char* data, size_t, size_t count, void* out) {
  std::string line(data, count);
  if (line.rfind("Content-Range:", 0) == 0 || line.rfind("content-range:", 0) == 0) {
    // The name and its colon are 14 characters. "Content-Range: bytes 4990-4999/5000" leaves "
    // bytes 4990-4999/5000", and the loops below trim the line ending and the leading space.
    std::string value = line.substr(14);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    *static_cast<std::string*>(out) = value;
  }
  // Lines that are of no interest must be reported as consumed too, or libcurl stops the transfer.
  return count;
}

}  // namespace

DownloadServer::DownloadServer(std::filesystem::path root) : scratch_(make_temp_dir("download-server")) {
  auto started =
      daemon_.start({fakes::python_interpreter(), (source_dir() / "tests/fakes/download_server.py").string(),
                     "--root", root.string(), "--port-file", (scratch_ / "port").string(), "--log",
                     (scratch_ / "requests.log").string(), "--stderr-file", (scratch_ / "stderr").string()},
                    scratch_ / "port", scratch_ / "stderr");
  if (!started) throw std::runtime_error("the download server did not start: " + started.error());
}

std::string DownloadServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + path;
}
void DownloadServer::set_faults(const Json& rules) {
  // Kept in a variable because libcurl does not copy the POST data and reads it during the
  // transfer.
  const std::string body = rules.dump();
  CURL* easy = curl_easy_init();
  std::string answer;
  const std::string address = url("/__faults");
  curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
  // An empty proxy overrides proxy variables in the environment, so the request goes straight to
  // the loopback server.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_to_string);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
  const CURLcode result = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  if (result != CURLE_OK || answer != "ok") throw std::runtime_error("cannot set faults");
}

Json DownloadServer::faults() const {
  const PlainAnswer answer = plain_get(url("/__faults"));
  // A failed transfer is caught here as well, because plain_get then leaves the status at 0.
  if (answer.status != 200) throw std::runtime_error("cannot read the faults");
  return Json::parse(answer.body);
}

std::vector<Json> DownloadServer::requests() const {
  std::vector<Json> lines;
  // If the log cannot be opened, the loop reads nothing and the list is empty.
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
  // Takes the range without its unit: "4990-" is sent as "bytes=4990-".
  if (!range.empty()) curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_to_string);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, header_line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &answer.content_range);
  // The result code is not passed on; without a response, the caller sees status 0.
  curl_easy_perform(easy);
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_easy_cleanup(easy);
  return answer;
}

}  // namespace yarvo::testing
