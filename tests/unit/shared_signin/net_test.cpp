#include <gtest/gtest.h>

#include "shared-signin/src/net/handoff_url.h"
#include "shared-signin/src/net/service_requests.h"
#include "shared-signin/src/service_identity.h"
#include "support/url.h"
#include "tests/fakes/netns.h"
#include "tests/unit/shared_signin/service_fixture.h"

namespace yarvo::signin {
namespace {

using namespace std::chrono_literals;
using testing::json_route;
using testing::ServiceFixture;
using testing::text_route;

TEST(ServiceReply, IsClassifiedByStatusThenBody) {
  struct Case {
    HttpReply reply;
    std::optional<ServiceFailure> failure;
  };
  // Each reply is a status, a body and a flag that the body came complete. The flag matters only
  // for a success: 200 with a broken-off body is BadReply even though the JSON looks whole, while
  // 403 with one is still Refused. The explicit lengths keep the NUL byte in the text: {"a":1}
  // takes seven bytes, so 8 adds just the NUL and 12 the junk after it, and neither may pass as
  // JSON.
  const Case cases[] = {
      {{200, R"({"a":1})", true}, std::nullopt},
      {{204, "[]", true}, std::nullopt},
      {{200, "ok", true}, ServiceFailure::BadReply},
      {{200, std::string("{\"a\":1}\0junk", 12), true}, ServiceFailure::BadReply},
      {{200, std::string("{\"a\":1}\0", 8), true}, ServiceFailure::BadReply},
      {{200, "", true}, ServiceFailure::BadReply},
      {{200, R"({"a":1})", false}, ServiceFailure::BadReply},  // body broke off
      {{401, "not read", true}, ServiceFailure::Refused},
      {{403, "", false}, ServiceFailure::Refused},
      {{302, "", true}, ServiceFailure::Unavailable},
      {{404, "{}", true}, ServiceFailure::Unavailable},
      {{500, "{}", true}, ServiceFailure::Unavailable},
      {{199, "{}", true}, ServiceFailure::Unavailable},
  };
  for (const auto& c : cases) {
    auto read = read_service_reply(c.reply);
    if (c.failure) {
      ASSERT_FALSE(read) << c.reply.status << " " << c.reply.body;
      EXPECT_EQ(read.error(), *c.failure) << c.reply.status << " " << c.reply.body;
    } else {
      EXPECT_TRUE(read) << c.reply.status << " " << c.reply.body;
    }
  }
}

TEST(HandoffUrl, EncodesTicketAndPath) {
  // Letters, digits and - . _ ~ stay as they are; other bytes become % and two upper-case hex
  // digits, one byte at a time, so the two-byte é gives %C3%A9.
  EXPECT_EQ(percent_encode("aZ09-._~ /?&=%\xc3\xa9"), "aZ09-._~%20%2F%3F%26%3D%25%C3%A9");
  // The path's own ? and = are encoded, so they remain part of next and do not add parameters to
  // the session address.
  EXPECT_EQ(session_handoff_url("https://yarvo.example", "t k", "/app/x?y=1"),
            "https://yarvo.example/api/sso/session?ticket=t%20k&next=%2Fapp%2Fx%3Fy%3D1");

  // The result keeps query and fragment and begins with exactly one slash: no path gives "/", and
  // "//a" shrinks to "/a". An address without a scheme still has its host cut off, so
  // "yarvo.example/p" gives "/p".
  const std::pair<const char*, const char*> paths[] = {
      {"https://yarvo.example/app/x?a=1", "/app/x?a=1"},
      {"https://yarvo.example", "/"},
      {"https://yarvo.example?q", "/?q"},
      {"https://yarvo.example#f", "/#f"},
      {"https://yarvo.example//a", "/a"},
      {"https://yarvo.example///", "/"},
      {"  https://yarvo.example/p  ", "/p"},
      {"yarvo.example/p", "/p"},
      {"", "/"},
      {"yarvo.example\\\\x", "/x"},
  };
  for (auto [address, path] : paths) EXPECT_EQ(address_path(address), path) << address;
}

// The service follows `next` against its own origin as a browser would: a
// path that starts with two slashes or backslashes in any mix, or with tabs,
// CRs or LFs among them (the browser deletes those first), would name
// another host there. An address the parser does not read goes the
// fallback's way, and is held to the same.
TEST(HandoffUrl, PathNeverNamesAnotherHost) {
  const auto origin = parse_url("https://yarvo.example");
  ASSERT_TRUE(origin);
  // Only the start of a path is tidied. In "/\r\n\\evil.example/p" the slash, CR, LF and backslash
  // collapse into one slash, and evil.example becomes a plain folder name. Encoded slashes,
  // slashes in the query and the tab in "/a\t/b" stay, as they come too late to name a host. Port
  // 99999 is above the highest port, 65535, which sends those rows down the fallback.
  const std::pair<std::string, const char*> paths[] = {
      {"https://yarvo.example/\\x", "/x"},
      {"https://yarvo.example\\/x", "/x"},
      {"https://yarvo.example//x", "/x"},
      {"https://yarvo.example/\\/x", "/x"},
      {"https://yarvo.example\\\\x", "/x"},
      {"https://yarvo.example/\\evil.example/x?a=1", "/evil.example/x?a=1"},
      {"https://yarvo.example/%5Cx", "/%5Cx"},
      {"https://yarvo.example/%2F%2Fx", "/%2F%2Fx"},
      {"https://yarvo.example/app/x?next=//evil.example", "/app/x?next=//evil.example"},
      {"https://yarvo.example/\t/e", "/e"},
      // Not read by the parser: no scheme, or a port out of range.
      {"yarvo.example/\t/e", "/e"},
      {"yarvo.example/\r\n\\evil.example/p", "/evil.example/p"},
      {"yarvo.example\\\t\\\n/evil.example/p", "/evil.example/p"},
      {"https://yarvo.example:99999/\t/e", "/e"},
      {"https://yarvo.example:99999/\n", "/"},
      {"yarvo.example/\t?x", "/?x"},
      {"yarvo.example/a\t/b", "/a\t/b"},
  };
  for (const auto& [address, expected] : paths) {
    const std::string path = address_path(address);
    EXPECT_EQ(path, expected) << address;
    // The second check does not depend on the expected texts: it resolves the path against the
    // origin, where a result such as "//evil.example/p" would change the host.
    const auto followed = parse_url(path, &*origin);
    ASSERT_TRUE(followed) << address;
    EXPECT_EQ(followed->host, "yarvo.example") << address << " -> " << path;
  }
}

class ServiceRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    YARVO_REQUIRE_NETNS();
    ASSERT_NO_FATAL_FAILURE(service.start());
  }
  ServiceFixture service;
};

TEST_F(ServiceRequests, SendWhatTheServiceExpectsAndNothingMore) {
  service.set_routes({json_route("/api/sso/ticket", 200, {{"ticket", "T-1234567890abcd"}}),
                      text_route("/api/auth/logout", 500, "down")});
  auto client = service.client();
  auto ticket = request_ticket(client, "access.token");
  ASSERT_TRUE(ticket);
  EXPECT_EQ(*ticket, "T-1234567890abcd");
  // The route answers 500 and the outcome is not looked at; what counts is the request that the
  // log shows below.
  request_sign_out_everywhere(client, "refresh-token-0001");

  auto log = service.requests();
  // ASSERT, because the checks below index both entries.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].path, "/api/sso/ticket");
  EXPECT_EQ(log[0].body, R"({"panel":"zelk-desktop"})");
  EXPECT_EQ(log[0].header("authorization"), "Bearer access.token");
  EXPECT_EQ(log[0].header("content-type"), "application/json");
  EXPECT_EQ(log[0].header("user-agent"), "YarvoDesktop-Signin/0.1.0");
  EXPECT_FALSE(log[0].headers.contains("cookie"));
  EXPECT_EQ(log[1].path, "/api/auth/logout");
  EXPECT_EQ(log[1].body, R"({"everywhere":true,"refreshToken":"refresh-token-0001"})");
  // The two requests carry their tokens differently: the access token goes in a header, the
  // refresh token in the body with no Authorization header beside it.
  EXPECT_FALSE(log[1].headers.contains("authorization"));
}

TEST_F(ServiceRequests, ReadTheRequiredMembers) {
  struct Case {
    const char* name;
    Json reply;
    bool ok;
  };
  auto client = service.client();
  auto ticket_reply = [](Json ticket) { return json_route("/api/sso/ticket", 200, {{"ticket", ticket}}); };
  // Sixteen bytes is the shortest ticket accepted; the same text with one byte less is BadReply.
  // The number has 19 digits, long enough as a text, so it is turned down for its type.
  const Case tickets[] = {
      {"16 bytes", ticket_reply("0123456789abcdef"), true},
      {"15 bytes", ticket_reply("0123456789abcde"), false},
      {"a number", ticket_reply(1234567890123456789), false},
      {"null", ticket_reply(nullptr), false},
      {"no object", json_route("/api/sso/ticket", 200, {1, 2}), false},
  };
  for (const auto& c : tickets) {
    service.set_routes(Json::array({c.reply}));
    auto got = request_ticket(client, "a");
    EXPECT_EQ(got.ok(), c.ok) << c.name;
    // Reads the error only if there is one; a wrong success has already been reported by the check
    // above.
    if (!c.ok && !got) {
      EXPECT_EQ(got.error(), ServiceFailure::BadReply) << c.name;
    }
  }

  // The additional member shows that members the client does not know are passed over.
  auto session_reply = [](Json user, Json token, Json refresh) {
    Json body = {{"user", user}, {"token", token}, {"refreshToken", refresh}, {"other", 1}};
    return json_route("/api/sso/client-session", 200, body);
  };
  // The user id must be a non-empty text, while the tokens only have to be texts and may even be
  // empty. Whether a refresh token is fit to be stored is not judged here: the flows report that
  // later, as no-vault.
  const Case sessions[] = {
      {"full", session_reply({{"id", "u1"}}, "tok", "ref"), true},
      {"empty tokens", session_reply({{"id", "u1"}}, "", ""), true},
      {"empty id", session_reply({{"id", ""}}, "tok", "ref"), false},
      {"numeric id", session_reply({{"id", 7}}, "tok", "ref"), false},
      {"user not an object", session_reply("u1", "tok", "ref"), false},
      {"token null", session_reply({{"id", "u1"}}, nullptr, "ref"), false},
      {"refreshToken a number", session_reply({{"id", "u1"}}, "tok", 5), false},
  };
  for (const auto& c : sessions) {
    service.set_routes(Json::array({c.reply}));
    auto got = exchange_ticket(client, "ticket");
    EXPECT_EQ(got.ok(), c.ok) << c.name;
    if (got) {
      EXPECT_EQ(got->user_id, "u1");
    } else {
      EXPECT_EQ(got.error(), ServiceFailure::BadReply) << c.name;
    }
  }
  service.set_routes(
      Json::array({json_route("/api/auth/refresh", 200, {{"token", "A"}, {"refreshToken", "R"}})}));
  auto refreshed = refresh_session(client, "old");
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->access_token, "A");
  EXPECT_EQ(refreshed->refresh_token, "R");
  // The log still holds the ticket and session requests sent earlier in this test, so the refresh
  // is the last entry.
  EXPECT_EQ(service.requests().back().body, R"({"refreshToken":"old"})");
}

TEST_F(ServiceRequests, StatusAndTransportFailures) {
  auto client = service.client();
  struct Case {
    const char* name;
    Json reply;
    ServiceFailure failure;
  };
  const std::string ticket = "/api/sso/ticket";
  const Case cases[] = {
      {"401", text_route(ticket, 401, "{}"), ServiceFailure::Refused},
      {"403", text_route(ticket, 403, "{}"), ServiceFailure::Refused},
      {"404", text_route(ticket, 404, "{}"), ServiceFailure::Unavailable},
      {"500", text_route(ticket, 500, "{}"), ServiceFailure::Unavailable},
      {"200 not JSON", text_route(ticket, 200, "ok"), ServiceFailure::BadReply},
      // A redirect is not followed: the request would carry the token elsewhere.
      {"302",
       text_route(ticket, 302, "", {{"headers", {{"Location", "https://yarvo.example/api/auth/refresh"}}}}),
       ServiceFailure::Unavailable},
  };
  for (const auto& c : cases) {
    service.clear_requests();
    // The second route answers the address that the 302 names, so a client that followed it would
    // leave a second request in the log. As the log is cleared for each row, a size of 1 also
    // means that no failure is tried again.
    service.set_routes({c.reply, json_route("/api/auth/refresh", 200, nullptr)});
    auto got = request_ticket(client, "a");
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.failure) << c.name;
    EXPECT_EQ(service.requests().size(), 1u) << c.name;
  }

  // No status arrives at all, and that is reported in the same way as a 500.
  auto unreachable = request_ticket(ServiceFixture::unreachable_client(), "a");
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), ServiceFailure::Unavailable);

  // A certificate for the service's name that no trusted CA signed is refused.
  ServiceFixture impostor;
  ASSERT_NO_FATAL_FAILURE(impostor.start({.untrusted_certificate = true}));
  impostor.set_routes(Json::array({json_route("/api/sso/ticket", 200, {{"ticket", "0123456789abcdef"}})}));
  auto untrusted = request_ticket(impostor.client(), "a");
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error(), ServiceFailure::Unavailable);
  // The certificate is checked during the TLS handshake, before any HTTP is sent, so the token
  // never got to the impostor.
  EXPECT_TRUE(impostor.requests().empty());
}

SigninHttpClient client_with_time_limit(const ServiceFixture& service, std::chrono::milliseconds limit) {
  auto settings = service.settings();
  settings.total_timeout = limit;
  return SigninHttpClient(std::string(kServiceOrigin), settings);
}

// The client's 8 s limit scaled down; the limit is a setting of the client.
TEST_F(ServiceRequests, TheHeadAndTheBodyHaveATimeLimitEach) {
  const Json ticket = {{"ticket", "0123456789abcdef"}};
  // The head comes late and the body slowly, each within its own limit, so
  // the whole request takes longer than either.
  service.set_routes(
      Json::array({json_route("/api/sso/ticket", 200, ticket, {{"delay_ms", 180}, {"trickle_ms", 180}})}));
  // Some 160 ms to spare on each, for a machine under load.
  auto slow = request_ticket(client_with_time_limit(service, 340ms), "a");
  EXPECT_TRUE(slow) << "a body read within its own limit is kept";

  // The limit of 100 ms runs out before any status is known, hence Unavailable.
  service.set_routes(Json::array({json_route("/api/sso/ticket", 200, ticket, {{"delay_ms", 300}})}));
  auto late_head = request_ticket(client_with_time_limit(service, 100ms), "a");
  ASSERT_FALSE(late_head);
  EXPECT_EQ(late_head.error(), ServiceFailure::Unavailable);

  // Here the head with its 200 arrives in time and only the body is missing, so the failure is
  // BadReply, as for any success whose body breaks off.
  service.set_routes(Json::array({json_route("/api/sso/ticket", 200, ticket, {{"stall_ms", 300}})}));
  auto late_body = request_ticket(client_with_time_limit(service, 100ms), "a");
  ASSERT_FALSE(late_body);
  EXPECT_EQ(late_body.error(), ServiceFailure::BadReply);
}

TEST_F(ServiceRequests, AnAnswerIsReadOnlyUpToItsSizeLimit) {
  const std::string ticket_json = R"({"ticket":"0123456789abcdef"})";
  // Fills the ticket JSON up to size bytes in all. size must be at least the length of the JSON,
  // since the subtraction is unsigned and would wrap round.
  auto padded_ticket = [&](int status, std::size_t size, const std::string& path = "/api/sso/ticket") {
    return Json::array({text_route(path, status, ticket_json, {{"pad", size - ticket_json.size()}})});
  };
  auto client = service.client();

  service.set_routes(padded_ticket(200, kMaxReplyBytes));
  EXPECT_TRUE(request_ticket(client, "a")) << "an answer of exactly the limit is read";
  // One byte over the limit turns the same ticket down: the answer is not cut to size and then
  // parsed.
  service.set_routes(padded_ticket(200, kMaxReplyBytes + 1));
  auto over = request_ticket(client, "a");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), ServiceFailure::BadReply);

  // A huge answer is not read to its end, whatever its status: the client
  // stops and the service cannot send it all.
  const std::size_t huge = std::size_t{200} << 20;
  const struct {
    int status;
    ServiceFailure failure;
  } cases[] = {
      {200, ServiceFailure::BadReply}, {403, ServiceFailure::Refused}, {500, ServiceFailure::Unavailable}};
  for (const auto& c : cases) {
    service.clear_requests();
    service.set_routes(padded_ticket(c.status, huge));
    auto got = request_ticket(client, "a");
    ASSERT_FALSE(got) << c.status;
    EXPECT_EQ(got.error(), c.failure) << c.status;
    // The reply's record shows the service's side: how much it could send and whether it got to
    // the end.
    const auto replies = service.replies(1);
    ASSERT_EQ(replies.size(), 1u) << c.status;
    EXPECT_FALSE(replies[0].complete) << c.status;
    // Bytes that wait unread in socket buffers can count as sent, so the bound is looser than the
    // client's own limit.
    EXPECT_LT(replies[0].sent, 32 * kMaxReplyBytes) << c.status;
  }

  service.clear_requests();
  service.set_routes(padded_ticket(200, huge, "/api/auth/logout"));
  request_sign_out_everywhere(client, "refresh-token-0001");
  const auto sign_out = service.replies(1);
  ASSERT_EQ(sign_out.size(), 1u);
  EXPECT_LT(sign_out[0].sent, 32 * kMaxReplyBytes) << "the sign-out reply is left unread";
}

TEST_F(ServiceRequests, ATokenCannotAddHeaders) {
  auto client = service.client();
  // A line break in the token would begin a header of its own. The explicit length 7 keeps the NUL
  // inside the third token, which would otherwise end at "abc"; \x7f is the control character DEL.
  const std::string tokens[] = {"abc\r\nX-Injected: 1", "abc\nX-Injected: 1", std::string("abc\0def", 7),
                                "a\x7f"};
  for (const auto& token : tokens) {
    auto got = request_ticket(client, token);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), ServiceFailure::Unavailable);
  }
  // The tokens are turned down before anything is sent, although the error is the one used for
  // transport failures.
  EXPECT_TRUE(service.requests().empty());
  // A tab is let through: the text ends in one and must still pass.
  EXPECT_FALSE(has_control_characters("Bearer a.b-c_d~e+f/g=\t"));
}

}  // namespace
}  // namespace yarvo::signin
