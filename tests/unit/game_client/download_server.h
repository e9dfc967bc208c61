#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/json.h"
#include "tests/fakes/fake_daemon.h"

namespace yarvo::testing {

// The loopback download server of tests/fakes, run as a child for one test
// (stopped with it).
class DownloadServer {
 public:
  // Serves the files under `root`; waits until it listens.
  explicit DownloadServer(std::filesystem::path root);
  DownloadServer(const DownloadServer&) = delete;
  DownloadServer& operator=(const DownloadServer&) = delete;

  int port() const { return daemon_.port(); }
  std::string url(const std::string& path) const;  // "http://127.0.0.1:<port><path>"

  // Replaces the fault rules (a JSON list).
  void set_faults(const Json& rules);
  // The fault rules as they stand: a rule a request has taken shows a
  // lower "times" (0 for a rule that had one), even while its answer waits.
  Json faults() const;
  // The logged requests so far, each {method, path, range, status}.
  std::vector<Json> requests() const;
  std::vector<Json> requests_for(const std::string& path) const;

 private:
  std::filesystem::path scratch_;
  fakes::FakeDaemon daemon_;
};

// A plain GET with libcurl, for checking the server itself.
struct PlainAnswer {
  long status = 0;
  std::string body;
  std::string content_range;
};
PlainAnswer plain_get(const std::string& url, const std::string& range = "");

}  // namespace yarvo::testing
