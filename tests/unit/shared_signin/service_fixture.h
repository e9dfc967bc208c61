#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shared-signin/src/flows.h"
#include "shared-signin/src/net/http_client.h"
#include "support/json.h"

namespace yarvo::signin::testing {

// The service on loopback over TLS with a certificate for the service host
// signed by a CA made for this fixture alone. Clients reach it through the
// test-only CA file and connect-to mapping of their settings.
class ServiceFixture {
 public:
  ServiceFixture();
  ~ServiceFixture();
  ServiceFixture(const ServiceFixture&) = delete;
  ServiceFixture& operator=(const ServiceFixture&) = delete;

  // {"/api/auth/refresh": [{"status": 200, "json": {...}}, ...], ...}
  void set_routes(const Json& routes);
  // Every request so far: {"method", "path", "headers", "body"}.
  std::vector<Json> requests() const;
  // Every reply the fixture has finished sending (or broke off, when the
  // client went away), waiting up to 10 s for `at_least` of them:
  // {"path", "sent": body bytes written, "complete"}.
  std::vector<Json> replies(std::size_t at_least = 0) const;
  void clear_requests();

  HttpClientSettings settings() const;
  SigninHttpClient client() const;
  // A client whose connections to the service host go to a closed port.
  static SigninHttpClient unreachable_client();

  const std::filesystem::path& folder() const { return folder_; }
  int port() const { return port_; }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A context for one test: its own keyring names and store folder, the
// fixture's client.
SigninContext test_context(const SigninHttpClient& client, const std::filesystem::path& store_dir);

// Keyring names unique to the running test.
KeyringEntryNames test_keyring_names();

}  // namespace yarvo::signin::testing
