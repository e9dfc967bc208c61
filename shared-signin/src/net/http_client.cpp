#include "shared-signin/src/net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>

#include "shared-signin/src/service_identity.h"
#include "support/net/curl_request.h"

namespace yarvo::signin {

namespace {

using namespace std::chrono_literals;

using Clock = std::chrono::steady_clock;

// What one transfer has seen so far; curl's callbacks fill it in.
struct Transfer {
  const net::CurlRequest* request = nullptr;
  std::chrono::milliseconds time_limit{0};
  std::size_t body_limit = 0;
  std::string body;
  bool head_arrived = false;  // the final status line and its headers
  Clock::time_point body_deadline{};
};

size_t on_header_line(char* data, size_t size, size_t count, void* target) {
  auto* transfer = static_cast<Transfer*>(target);
  const size_t length = size * count;
  // A blank line ends a header block; interim 1xx blocks come before the
  // final one. Reading the body starts here, and so does its own time limit.
  const bool blank = length == 0 || (length <= 2 && (data[0] == '\r' || data[0] == '\n'));
  if (blank && !transfer->head_arrived && transfer->request->status() >= 200) {
    transfer->head_arrived = true;
    transfer->body_deadline = Clock::now() + transfer->time_limit;
  }
  return length;
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* target) {
  auto* transfer = static_cast<Transfer*>(target);
  const size_t length = size * count;
  // Only a 2xx body is ever used, and only up to the limit: anything else
  // stops the transfer rather than be held in memory.
  const long status = transfer->request->status();
  if (status < 200 || status > 299) return 0;
  if (length > transfer->body_limit - transfer->body.size()) return 0;
  transfer->body.append(data, length);
  return length;
}

// Runs the transfer with two time limits of its own: the request's, until the
// head of the reply has arrived, and then the body's, counted from there.
// Gives curl's outcome, or a time-out when a limit passed first.
CURLcode run_transfer(net::CurlRequest& request, Transfer& transfer) {
  net::CurlMulti multi;
  if (!request.add_to(multi.get())) return CURLE_OUT_OF_MEMORY;
  const Clock::time_point request_deadline = Clock::now() + transfer.time_limit;
  CURLcode outcome = CURLE_OPERATION_TIMEDOUT;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      outcome = CURLE_RECV_ERROR;
      break;
    }
    if (running == 0) {
      int left = 0;
      const CURLMsg* message = curl_multi_info_read(multi.get(), &left);
      outcome = message != nullptr && message->msg == CURLMSG_DONE ? message->data.result : CURLE_RECV_ERROR;
      break;
    }
    const Clock::time_point deadline = transfer.head_arrived ? transfer.body_deadline : request_deadline;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::min<std::int64_t>(wait.count(), 1000)),
                    nullptr);
  }
  request.remove_from_multi();
  return outcome;
}

// https only, against the trusted certificates; the proxy as libcurl reads
// it from the environment.
net::RequestSetup request_setup(const HttpClientSettings& settings) {
  net::RequestSetup setup;
  setup.protocols = "https";
  setup.user_agent = settings.user_agent;
  setup.connect_timeout = settings.connect_timeout;
  if (!settings.test_ca_file.empty()) setup.ca_file = settings.test_ca_file;
  if (!settings.test_connect_to.empty()) setup.connect_to.push_back(settings.test_connect_to);
  return setup;
}

}  // namespace

HttpClientSettings signin_client_settings() {
  HttpClientSettings settings;
  settings.user_agent = "YarvoDesktop-Signin/0.1.0";
  settings.connect_timeout = 4s;
  settings.total_timeout = 8s;
  return settings;
}

SigninHttpClient::SigninHttpClient(std::string origin, HttpClientSettings settings)
    : origin_(std::move(origin)), settings_(std::move(settings)) {}

SigninHttpClient signin_http_client() {
  return SigninHttpClient(std::string(kServiceOrigin), signin_client_settings());
}

bool has_control_characters(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
  }
  return false;
}

Result<HttpReply> SigninHttpClient::post_json(std::string_view path, const std::string& body,
                                              const HttpHeaders& headers, std::size_t body_limit) const {
  // A value from the page (a token) must not be able to add header lines.
  for (const auto& [name, value] : headers) {
    if (has_control_characters(name) || has_control_characters(value)) return Err{"bad header value"};
  }
  net::CurlRequest request;
  if (!request.valid()) return Err{"the HTTP client cannot start"};
  net::RequestSetup setup = request_setup(settings_);
  std::chrono::milliseconds time_limit = settings_.total_timeout;
  if (!request.set_up(setup)) {
    // Fall back to the library's defaults rather than go without a client.
    const HttpClientSettings defaults;
    setup.user_agent = defaults.user_agent;
    setup.connect_timeout = defaults.connect_timeout;
    time_limit = defaults.total_timeout;
    request.reset();
    if (!request.set_up(setup)) return Err{"the HTTP client cannot be set up"};
  }
  bool headers_ok = request.add_header("Content-Type: application/json") && request.add_header("Expect:");
  for (const auto& [name, value] : headers)
    headers_ok = headers_ok && request.add_header(name + ": " + value);
  if (!headers_ok) return Err{"the HTTP client is out of memory"};

  const std::string url = origin_ + std::string(path);
  CURL* h = request.handle();
  Transfer transfer;
  transfer.request = &request;
  transfer.time_limit = time_limit;
  transfer.body_limit = body_limit;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body_bytes);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = run_transfer(request, transfer);
  HttpReply reply;
  reply.status = transfer.head_arrived ? request.status() : 0;
  if (code != CURLE_OK) {
    if (!transfer.head_arrived) return Err{request.failure_text(code)};
    reply.body_complete = false;  // the status came, the body did not (in time, or within the limit)
  }
  reply.body = std::move(transfer.body);
  return reply;
}

}  // namespace yarvo::signin
