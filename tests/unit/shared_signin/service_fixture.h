#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shared-signin/src/flows.h"
#include "shared-signin/src/net/http_client.h"
#include "support/json.h"
#include "tests/fakes/service_standin.h"

namespace yarvo::signin::testing {

// The service stand-in of tests/fakes, and sign-in clients that reach it:
// the test CA that tests/fakes/in-netns made as their only CA, the service
// host sent to the stand-in's port. Tests that use it run inside in-netns.
class ServiceFixture {
 public:
  // Starts the stand-in with no routes (every request gets 404); a fatal
  // failure when it cannot. Call it from SetUp, after YARVO_REQUIRE_NETNS().
  void start(fakes::StandInOptions options = {});

  // A list of the stand-in's routes (see tests/fakes/service_standin.py),
  // made with json_route and text_route below; null for none.
  void set_routes(const Json& routes);
  std::vector<fakes::LoggedRequest> requests() const { return standin_->requests(); }
  std::vector<fakes::LoggedReply> replies(std::size_t at_least = 0) const {
    return standin_->replies(at_least);
  }
  void clear_requests() { standin_->clear_logs(); }
  // Stops the stand-in: a request it holds breaks off, and later ones find
  // the service unreachable.
  void stop() { standin_->stop(); }

  HttpClientSettings settings() const;
  SigninHttpClient client() const;
  // A client whose connections to the service host go to a closed port.
  static SigninHttpClient unreachable_client();

 private:
  std::unique_ptr<fakes::ServiceStandIn> standin_;
};

// A route that answers a POST to `path` with the JSON text of `body`, with
// any further route members in `more` (such as {"delay_ms": 2000}).
Json json_route(const std::string& path, int status, const Json& body, const Json& more = Json::object());
// The same with a body that is plain text.
Json text_route(const std::string& path, int status, const std::string& body,
                const Json& more = Json::object());

// A context for one test: its own keyring names and store folder, the
// fixture's client.
SigninContext test_context(const SigninHttpClient& client, const std::filesystem::path& store_dir);

// Keyring names unique to the running test.
KeyringEntryNames test_keyring_names();

}  // namespace yarvo::signin::testing
