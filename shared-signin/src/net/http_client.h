#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace yarvo::signin {

struct HttpClientSettings {
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{0};  // 0: the library's default
  // For the request until the head of its reply, and again for the body.
  std::chrono::milliseconds total_timeout{30'000};

  // Test-only: a CA bundle in place of the system's and a "HOST:PORT:ADDR:PORT"
  // connect-to mapping. Production code never sets them and never reads them
  // from the environment.
  std::string test_ca_file;
  std::string test_connect_to;
};

// The settings the shared sign-in asks for; when a client cannot be built
// with them the default ones (no user agent, 30 s) are used instead.
HttpClientSettings signin_client_settings();

struct HttpReply {
  long status = 0;
  std::string body;
  // False when the body was not read whole after the status line arrived:
  // the transfer broke off, ran out of time, passed the size limit, or the
  // status was not 2xx (such a body is never used, so it is not read).
  bool body_complete = true;
};

// The most of a reply body that is held in memory: the service's answers
// are small JSON documents.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{1} << 20;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A blocking HTTPS client bound to the service origin: TLS against the
// trusted certificates, no cookies, no redirects followed, https only.
class SigninHttpClient {
 public:
  SigninHttpClient(std::string origin, HttpClientSettings settings);

  const std::string& origin() const { return origin_; }
  const HttpClientSettings& settings() const { return settings_; }

  // POST origin + path with a JSON body. The error is a transport failure
  // (no connection, TLS, time-out before a status, a refused header value);
  // its text never holds a header value. The head of the reply must arrive
  // within the total time-out of the request, and its body within the same
  // time counted from the end of the head; a 2xx body longer than
  // `body_limit` bytes is cut off there and counts as not read.
  Result<HttpReply> post_json(std::string_view path, const std::string& body, const HttpHeaders& headers = {},
                              std::size_t body_limit = kMaxReplyBytes) const;

 private:
  std::string origin_;
  HttpClientSettings settings_;
};

// The service's client with the sign-in settings.
SigninHttpClient signin_http_client();

// True when a header value could add or split header lines.
bool has_control_characters(std::string_view value);

}  // namespace yarvo::signin
