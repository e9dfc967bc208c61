#include "shared-signin/src/net/http_client.h"

#include <curl/curl.h>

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

size_t collect_body(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

bool apply_timeouts_and_agent(CURL* handle, const HttpClientSettings& settings) {
  bool ok = true;
  if (!settings.user_agent.empty())
    ok &= curl_easy_setopt(handle, CURLOPT_USERAGENT, settings.user_agent.c_str()) == CURLE_OK;
  if (settings.connect_timeout > 0ms) {
    ok &= curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                           static_cast<long>(settings.connect_timeout.count())) == CURLE_OK;
  }
  ok &= curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_timeout.count())) ==
        CURLE_OK;
  return ok;
}

// Settings that keep the request to what it says: https only, nothing
// followed, no signals (the client runs on worker threads).
bool apply_fixed_options(CURL* handle) {
  bool ok = true;
  ok &= curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok &= curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  ok &= curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  ok &= curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
  ok &= curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  ok &= curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  return ok;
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
                                              const HttpHeaders& headers) const {
  // A value from the page (a token) must not be able to add header lines.
  for (const auto& [name, value] : headers) {
    if (has_control_characters(name) || has_control_characters(value)) return Err{"bad header value"};
  }
  init_curl_once();
  std::unique_ptr<CURL, EasyCleanup> handle(curl_easy_init());
  if (!handle) return Err{"the HTTP client cannot start"};
  CURL* h = handle.get();

  if (!apply_fixed_options(h)) return Err{"the HTTP client cannot be set up"};
  if (!apply_timeouts_and_agent(h, settings_)) {
    // Fall back to the library's defaults rather than go without a client.
    curl_easy_reset(h);
    HttpClientSettings defaults;
    if (!apply_fixed_options(h) || !apply_timeouts_and_agent(h, defaults)) {
      return Err{"the HTTP client cannot be set up"};
    }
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
  HttpReply reply;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply.body);

  CURLcode code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  if (code != CURLE_OK) {
    if (reply.status < 200) return Err{curl_easy_strerror(code)};
    reply.body_complete = false;  // the status came, the body did not
  }
  return reply;
}

}  // namespace yarvo::signin
