#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/net/proxy_choice.h"

namespace yarvo::net {

// What a client asks of each of its requests.
struct RequestSetup {
  std::string protocols = "https";               // the schemes allowed, e.g. "http,https"
  std::string user_agent;                        // none when empty
  std::chrono::milliseconds connect_timeout{0};  // the library's default when 0
  // Set: exactly this proxy (none when empty) and the environment unread.
  // Unset: libcurl reads the proxy variables its own way.
  std::optional<ProxyChoice> proxy;
  // For tests against a loopback TLS server: a CA bundle in place of the
  // system's and "host:port:address:port" mappings. Production code never
  // sets them and never takes them from the environment.
  std::optional<std::string> ca_file;
  std::vector<std::string> connect_to;
};

// One easy handle with its header lists and error text, taken off its multi
// handle and cleaned up on every way out. It stays where it was made:
// libcurl keeps pointers into it.
class CurlRequest {
 public:
  CurlRequest();
  ~CurlRequest();
  CurlRequest(const CurlRequest&) = delete;
  CurlRequest& operator=(const CurlRequest&) = delete;

  // False when libcurl could not make a handle.
  bool valid() const { return easy_ != nullptr; }
  CURL* handle() const { return easy_; }

  // The settings every request of ours has, then the setup's; false when
  // libcurl refuses one.
  bool set_up(const RequestSetup& setup);
  // Back to a fresh handle: options, headers and error text gone.
  void reset();

  // Adds the header line "Name: value"; false when out of memory.
  bool add_header(const std::string& line);

  bool add_to(CURLM* multi);
  void remove_from_multi();

  // The status of the last head received (0 before any).
  long status() const;
  // libcurl's detailed text for the failed transfer, else its text for the code.
  std::string failure_text(CURLcode code) const;

 private:
  void free_lists();

  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headers_ = nullptr;
  curl_slist* connect_to_ = nullptr;
  char error_[CURL_ERROR_SIZE] = {};
};

// A multi handle, cleaned up on every way out; its requests go first.
class CurlMulti {
 public:
  CurlMulti();
  ~CurlMulti();
  CurlMulti(const CurlMulti&) = delete;
  CurlMulti& operator=(const CurlMulti&) = delete;

  CURLM* get() const { return multi_; }

 private:
  CURLM* multi_ = nullptr;
};

}  // namespace yarvo::net
