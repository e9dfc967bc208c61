#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/net/proxy_choice.h"
#include "support/result.h"

namespace yarvo::game {

// The proxy of an install job, for every request of the job.
using ProxyChoice = net::ProxyChoice;

using EnvironmentLookup = std::function<const char*(const char* name)>;

// The first usable of ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy,
// HTTP_PROXY, http_proxy; NO_PROXY, else no_proxy.
ProxyChoice proxy_from_environment(const EnvironmentLookup& lookup);

struct HttpClientSettings {
  std::string user_agent = "YarvoBattleLauncher/1.0.0";
  ProxyChoice proxy;
  std::chrono::milliseconds connect_timeout{20'000};
  std::chrono::milliseconds head_timeout{30'000};  // request sent until the whole head is in
  std::chrono::milliseconds body_timeout{60'000};  // the whole body, from the start of reading it
  // For tests against a loopback TLS server; the shell leaves them empty
  // and never takes them from the environment.
  std::optional<std::string> ca_file;
  std::vector<std::string> connect_to;  // "host:port:address:port"
  // Polled while a request waits for data, so that a cancel need not wait
  // for a stalled server's time-out; a true answer fails the wait.
  std::function<bool()> interrupted;
};

// A response body pulled by its reader: at most a small window of it is
// held in memory, the rest waits in the network.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // Up to `capacity` bytes; 0 at the end of the body; the error is the
  // client's text.
  virtual Result<std::size_t> read(char* buffer, std::size_t capacity) = 0;
};

// One blocking HTTP client per install job, used from one thread: no
// redirects, no content decoding, error statuses delivered as answers.
class InstallHttpClient {
 public:
  explicit InstallHttpClient(HttpClientSettings settings);
  ~InstallHttpClient();
  InstallHttpClient(const InstallHttpClient&) = delete;
  InstallHttpClient& operator=(const InstallHttpClient&) = delete;

  struct Answer {
    long status = 0;
    std::optional<std::string> content_range;  // the header's raw value
    std::unique_ptr<BodyStream> body;
  };

  // Sends a GET (with "Range: <range>" when given) and waits for the head.
  Result<Answer> get(const std::string& address, const std::optional<std::string>& range);

  const HttpClientSettings& settings() const { return settings_; }

 private:
  struct Shared;
  HttpClientSettings settings_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace yarvo::game
