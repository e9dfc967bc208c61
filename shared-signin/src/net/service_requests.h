#pragma once

#include <string>
#include <string_view>

#include "shared-signin/src/net/http_client.h"
#include "support/json.h"
#include "support/result.h"

namespace yarvo::signin {

// How a service request failed.
enum class ServiceFailure {
  Refused,      // 401 or 403: a verdict on the token or ticket
  Unavailable,  // not sent or not completed, or any other non-2xx status
  BadReply,     // a 2xx whose body is unreadable, not JSON or lacks a member
};

std::string_view service_failure_text(ServiceFailure failure);  // "refused", "unavailable", "bad-reply"

// Classifies a received reply; a 2xx gives its body as JSON.
Result<Json, ServiceFailure> read_service_reply(const HttpReply& reply);

// access token -> ticket (at least 16 bytes).
Result<std::string, ServiceFailure> request_ticket(const SigninHttpClient& client,
                                                   std::string_view access_token);

struct TicketSession {
  std::string user_id;
  std::string access_token;
  std::string refresh_token;
};
// ticket -> the session it opens.
Result<TicketSession, ServiceFailure> exchange_ticket(const SigninHttpClient& client,
                                                      std::string_view ticket);

struct RefreshedSession {
  std::string access_token;
  std::string refresh_token;
};
// refresh token -> a fresh session (the old refresh token is spent).
Result<RefreshedSession, ServiceFailure> refresh_session(const SigninHttpClient& client,
                                                         std::string_view refresh_token);

// Ends every session of the refresh token's family. Its outcome is ignored:
// signing out here must not depend on the service.
void request_sign_out_everywhere(const SigninHttpClient& client, std::string_view refresh_token);

}  // namespace yarvo::signin
