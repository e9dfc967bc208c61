#include "shared-signin/src/net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>

#include "shared-signin/src/service_identity.h"

namespace yarvo::signin {

namespace {

using namespace std::chrono_literals;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using Clock = std::chrono::steady_clock;

// What one transfer has seen so far; curl's callbacks fill it in.
struct Transfer {
  CURL* handle = nullptr;
  std::chrono::milliseconds time_limit{0};
  std::size_t body_limit = 0;
  std::string body;
  bool head_arrived = false;  // the final status line and its headers
  Clock::time_point body_deadline{};
};

long status_of(CURL* handle) {
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

size_t on_header_line(char* data, size_t size, size_t count, void* target) {
  auto* transfer = static_cast<Transfer*>(target);
  const size_t length = size * count;
  // A blank line ends a header block; interim 1xx blocks come before the
  // final one. Reading the body starts here, and so does its own time limit.
  const bool blank = length == 0 || (length <= 2 && (data[0] == '\r' || data[0] == '\n'));
  if (blank && !transfer->head_arrived && status_of(transfer->handle) >= 200) {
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
  const long status = status_of(transfer->handle);
  if (status < 200 || status > 299) return 0;
  if (length > transfer->body_limit - transfer->body.size()) return 0;
  transfer->body.append(data, length);
  return length;
}

bool apply_agent_and_connect_timeout(CURL* handle, const HttpClientSettings& settings) {
  bool ok = true;
  if (!settings.user_agent.empty())
    ok &= curl_easy_setopt(handle, CURLOPT_USERAGENT, settings.user_agent.c_str()) == CURLE_OK;
  if (settings.connect_timeout > 0ms) {
    ok &= curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                           static_cast<long>(settings.connect_timeout.count())) == CURLE_OK;
  }
  return ok;
}

// Settings that keep the request to what it says: https only, nothing
// followed, no signals (the client runs on worker threads), and only the
// service's own headers seen, never those of a proxy's tunnel.
bool apply_fixed_options(CURL* handle) {
  bool ok = true;
  ok &= curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok &= curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
  ok &= curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  ok &= curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  ok &= curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
  ok &= curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  ok &= curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  return ok;
}

struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Runs the transfer with two time limits of its own: the request's, until the
// head of the reply has arrived, and then the body's, counted from there.
// Gives curl's outcome, or a time-out when a limit passed first.
CURLcode run_transfer(Transfer& transfer) {
  std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), transfer.handle) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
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
  curl_multi_remove_handle(multi.get(), transfer.handle);
  return outcome;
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
  init_curl_once();
  std::unique_ptr<CURL, EasyCleanup> handle(curl_easy_init());
  if (!handle) return Err{"the HTTP client cannot start"};
  CURL* h = handle.get();

  if (!apply_fixed_options(h)) return Err{"the HTTP client cannot be set up"};
  std::chrono::milliseconds time_limit = settings_.total_timeout;
  if (!apply_agent_and_connect_timeout(h, settings_)) {
    // Fall back to the library's defaults rather than go without a client.
    curl_easy_reset(h);
    const HttpClientSettings defaults;
    if (!apply_fixed_options(h) || !apply_agent_and_connect_timeout(h, defaults)) {
      return Err{"the HTTP client cannot be set up"};
    }
    time_limit = defaults.total_timeout;
  }

  std::unique_ptr<curl_slist, ListCleanup> connect_to;
  if (!settings_.test_ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings_.test_ca_file.c_str());
  if (!settings_.test_connect_to.empty()) {
    connect_to.reset(curl_slist_append(nullptr, settings_.test_connect_to.c_str()));
    curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
  }

  std::unique_ptr<curl_slist, ListCleanup> header_list;
  auto add_header = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
    if (grown != nullptr) {
      (void)header_list.release();
      header_list.reset(grown);
    }
    return grown != nullptr;
  };
  bool headers_ok = add_header("Content-Type: application/json") && add_header("Expect:");
  for (const auto& [name, value] : headers) headers_ok = headers_ok && add_header(name + ": " + value);
  if (!headers_ok) return Err{"the HTTP client is out of memory"};

  const std::string url = origin_ + std::string(path);
  Transfer transfer;
  transfer.handle = h;
  transfer.time_limit = time_limit;
  transfer.body_limit = body_limit;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body_bytes);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = run_transfer(transfer);
  HttpReply reply;
  reply.status = transfer.head_arrived ? status_of(h) : 0;
  if (code != CURLE_OK) {
    if (!transfer.head_arrived) return Err{curl_easy_strerror(code)};
    reply.body_complete = false;  // the status came, the body did not (in time, or within the limit)
  }
  reply.body = std::move(transfer.body);
  return reply;
}

}  // namespace yarvo::signin
