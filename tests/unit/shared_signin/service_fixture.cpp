#include "tests/unit/shared_signin/service_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "shared-signin/src/service_identity.h"

namespace yarvo::signin::testing {

namespace {

using namespace std::chrono_literals;

// Takes all that follows "://", so the origin must contain a scheme and carry no port or path.
std::string host_of_origin() { return std::string(kServiceOrigin.substr(kServiceOrigin.find("://") + 3)); }

std::string connect_to(int port) { return host_of_origin() + ":443:127.0.0.1:" + std::to_string(port); }

}  // namespace

void ServiceFixture::start(fakes::StandInOptions options) {
  auto started = fakes::ServiceStandIn::start(Json::array(), std::move(options));
  // A failure leaves only this function, with standin_ unset on a first call; raised from SetUp,
  // it also keeps the test body from running.
  ASSERT_TRUE(started.ok()) << started.error();
  standin_ = std::move(*started);
}

void ServiceFixture::set_routes(const Json& routes) {
  // A lone route in braces is that route, not a list of one: say so here
  // rather than have the stand-in answer 500.
  EXPECT_TRUE(routes.is_null() || routes.is_array()) << "routes are a list: " << routes.dump();
  standin_->set_routes(routes.is_null() ? Json::array() : routes);
}

HttpClientSettings ServiceFixture::settings() const {
  auto settings = signin_client_settings();
  // getenv returns null for an unset variable, and a string cannot be assigned from null.
  const char* ca = std::getenv("YARVO_TEST_CA");
  settings.test_ca_file = ca ? ca : "";
  settings.test_connect_to = connect_to(standin_->port());
  return settings;
}

SigninHttpClient ServiceFixture::client() const {
  return SigninHttpClient(std::string(kServiceOrigin), settings());
}

SigninHttpClient ServiceFixture::unreachable_client() {
  auto settings = signin_client_settings();
  settings.test_connect_to = connect_to(1);
  return SigninHttpClient(std::string(kServiceOrigin), settings);
}

Json json_route(const std::string& path, int status, const Json& body, const Json& more) {
  return text_route(path, status, body.dump(), more);
}

Json text_route(const std::string& path, int status, const std::string& body, const Json& more) {
  Json route = {{"method", "POST"}, {"path", path}, {"status", status}, {"body", body}};
  // Merged last, so a member in `more` replaces a default of the same name, such as "method".
  route.update(more);
  return route;
}

KeyringEntryNames test_keyring_names() {
  // Null outside a running test, so call this from a test or its SetUp.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    // Parameterised tests have slashes in their names: "Rows/Suite.Name/0" becomes
    // "Rows.Suite.Name.0".
    if (c == '/') c = '.';
  }
  return {"test.yarvo." + name + ".desktop.signin", "shared"};
}

SigninContext test_context(const SigninHttpClient& client, const std::filesystem::path& store_dir) {
  return SigninContext{test_keyring_names(), store_dir, 3s, client};
}

}  // namespace yarvo::signin::testing
