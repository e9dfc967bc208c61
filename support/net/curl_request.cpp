/*
 * Ties libcurl's handles to C++ objects, so that lists, error buffer and multi registration are
 * let go in an order libcurl accepts. A request is set up, given its headers and added to a multi
 * handle, then asked for its status or failure text; reset readies the same easy handle for
 * another setup. Both classes run the global initialisation before making their first handle.
 */
#include "support/net/curl_request.h"

#include <mutex>

namespace yarvo::net {

namespace {

// call_once makes threads that arrive together wait until the one initialisation has finished.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlRequest::CurlRequest() {
  global_init_once();
  easy_ = curl_easy_init();
  if (easy_) curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
}

CurlRequest::~CurlRequest() {
  // The order matters: an easy handle must leave its multi handle before cleanup, and the lists
  // must outlive the easy handle that points to them.
  remove_from_multi();
  if (easy_) curl_easy_cleanup(easy_);
  free_lists();
}

void CurlRequest::free_lists() {
  curl_slist_free_all(headers_);
  curl_slist_free_all(connect_to_);
  headers_ = connect_to_ = nullptr;
}

void CurlRequest::reset() {
  if (!easy_) return;
  // Drops the handle's pointers to the lists before they are freed. It also forgets the error
  // buffer, which is why that is set again below.
  curl_easy_reset(easy_);
  free_lists();
  error_[0] = '\0';
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
}

bool CurlRequest::set_up(const RequestSetup& setup) {
  if (!easy_) return false;
  bool ok = true;
  // A refused option clears ok, but the later ones are still tried. libcurl copies string values,
  // so temporaries will do; it only points to lists, which therefore live in members.
  const auto set = [&](CURLoption option, auto value) {
    ok &= curl_easy_setopt(easy_, option, value) == CURLE_OK;
  };
  // No signals: the clients run on worker threads.
  set(CURLOPT_NOSIGNAL, 1L);
  // A request goes where it says, and nowhere else: no redirect followed.
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PROTOCOLS_STR, setup.protocols.c_str());
  set(CURLOPT_REDIR_PROTOCOLS_STR, setup.protocols.c_str());
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // The proxy's own answer to CONNECT is not the server's: passed on, its
  // "200" and blank line would end the head before the real status came.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!setup.user_agent.empty()) set(CURLOPT_USERAGENT, setup.user_agent.c_str());
  if (setup.connect_timeout.count() > 0)
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(setup.connect_timeout.count()));
  if (setup.proxy) {
    // An empty proxy keeps libcurl from reading the environment itself.
    set(CURLOPT_PROXY, setup.proxy->proxy.value_or("").c_str());
    set(CURLOPT_NOPROXY, setup.proxy->no_proxy.value_or("").c_str());
  }
  if (setup.ca_file) set(CURLOPT_CAINFO, setup.ca_file->c_str());
  for (const std::string& entry : setup.connect_to) {
    // A failed append returns null and leaves the old list whole, so the member is replaced only
    // on success and is still freed later.
    curl_slist* grown = curl_slist_append(connect_to_, entry.c_str());
    if (!grown) return false;
    connect_to_ = grown;
  }
  if (connect_to_) set(CURLOPT_CONNECT_TO, connect_to_);
  return ok;
}

bool CurlRequest::add_header(const std::string& line) {
  curl_slist* grown = curl_slist_append(headers_, line.c_str());
  if (!grown) return false;
  headers_ = grown;
  return curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_) == CURLE_OK;
}

bool CurlRequest::add_to(CURLM* multi) {
  // A request sits on one multi handle at a time; multi_ is recorded only once libcurl has
  // accepted it.
  if (!easy_ || !multi || multi_) return false;
  if (curl_multi_add_handle(multi, easy_) != CURLM_OK) return false;
  multi_ = multi;
  return true;
}

void CurlRequest::remove_from_multi() {
  // Makes a second removal harmless, as when the destructor follows an explicit one.
  if (!multi_) return;
  curl_multi_remove_handle(multi_, easy_);
  multi_ = nullptr;
}

long CurlRequest::status() const {
  long status = 0;
  if (easy_) curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::string CurlRequest::failure_text(CURLcode code) const {
  if (error_[0] != '\0') return error_;
  return curl_easy_strerror(code);
}

CurlMulti::CurlMulti() {
  global_init_once();
  multi_ = curl_multi_init();
}

CurlMulti::~CurlMulti() {
  if (multi_) curl_multi_cleanup(multi_);
}

}  // namespace yarvo::net
