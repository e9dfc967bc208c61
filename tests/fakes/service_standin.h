#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/result.h"
#include "tests/fakes/fake_daemon.h"

namespace yarvo::fakes {

struct StandInOptions {
  bool plain_http = false;                 // no TLS (a test of plain HTTP handling)
  std::filesystem::path folder = {};       // routes, log and body files; empty = a fresh temp folder
  std::filesystem::path certificate = {};  // empty = $YARVO_TEST_CERT (set by in-netns)
  std::filesystem::path key = {};          // empty = $YARVO_TEST_KEY
  // A certificate of its own for the service host names that no CA here
  // signed: every client refuses it (in place of certificate and key).
  bool untrusted_certificate = false;
};

// One request as the stand-in saw it.
struct LoggedRequest {
  std::string method;
  std::string path;                            // with the query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  // The header's value, or "" when it was not sent.
  std::string header(const std::string& lower_case_name) const;
};

// One answer as the stand-in sent it.
struct LoggedReply {
  std::string path;        // with the query
  std::uint64_t sent = 0;  // body bytes written (padding included)
  bool complete = false;   // false: the client went away before the end
};

// The TLS stand-in for the web service (service_standin.py) on a loopback
// port, answering from a list of routes (see that script for their members).
class ServiceStandIn {
 public:
  static Result<std::unique_ptr<ServiceStandIn>> start(const Json& routes, StandInOptions options = {});

  int port() const { return daemon_.port(); }
  const std::filesystem::path& folder() const { return folder_; }

  // Replaces the routes; the stand-in answers the next request with them.
  void set_routes(const Json& routes);
  // Writes a file into folder(), for routes with "body_file": name.
  std::filesystem::path write_body_file(const std::string& name, const std::string& bytes);

  // Every request so far, oldest first.
  std::vector<LoggedRequest> requests() const;
  // Every answer finished so far (sent whole, or broken off), oldest first,
  // waiting up to 10 s for `at_least` of them.
  std::vector<LoggedReply> replies(std::size_t at_least = 0) const;
  // Forgets the requests and answers logged so far.
  void clear_logs();
  // The stand-in's own diagnostics (one line per request, TLS failures).
  std::string diagnostics() const { return daemon_.diagnostics(); }

  // Stops it: clients then find the service unreachable (through the proxy: 502).
  void stop() { daemon_.stop(); }
  bool running() const { return daemon_.running(); }

 private:
  ServiceStandIn() = default;
  FakeDaemon daemon_;
  std::filesystem::path folder_;
};

// /usr/bin/python3 when present (the scripts use its standard library only),
// else python3 on PATH.
std::string python_interpreter();

}  // namespace yarvo::fakes
