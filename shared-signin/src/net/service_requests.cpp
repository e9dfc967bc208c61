#include "shared-signin/src/net/service_requests.h"

#include "shared-signin/src/service_identity.h"

namespace yarvo::signin {

namespace {

Result<Json, ServiceFailure> post(const SigninHttpClient& client, std::string_view path, const Json& body,
                                  const HttpHeaders& headers = {}) {
  auto reply = client.post_json(path, to_compact_json(body), headers);
  if (!reply) return Err{ServiceFailure::Unavailable};
  return read_service_reply(*reply);
}

const Json* string_member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &*found;
}

}  // namespace

std::string_view service_failure_text(ServiceFailure failure) {
  switch (failure) {
    case ServiceFailure::Refused:
      return "refused";
    case ServiceFailure::Unavailable:
      return "unavailable";
    case ServiceFailure::BadReply:
      return "bad-reply";
  }
  return "unavailable";
}

Result<Json, ServiceFailure> read_service_reply(const HttpReply& reply) {
  if (reply.status == 401 || reply.status == 403) return Err{ServiceFailure::Refused};
  if (reply.status < 200 || reply.status > 299) return Err{ServiceFailure::Unavailable};
  if (!reply.body_complete) return Err{ServiceFailure::BadReply};
  Json value = parse_json_text(reply.body);
  if (value.is_discarded()) return Err{ServiceFailure::BadReply};
  return value;
}

Result<std::string, ServiceFailure> request_ticket(const SigninHttpClient& client,
                                                   std::string_view access_token) {
  std::string authorization = "Bearer ";
  authorization.append(access_token);
  const Json reply = YARVO_TRY(
      post(client, "/api/sso/ticket", Json{{"panel", kClientPanel}}, {{"Authorization", authorization}}));
  const Json* ticket = string_member(reply, "ticket");
  if (ticket == nullptr || ticket->get_ref<const std::string&>().size() < 16)
    return Err{ServiceFailure::BadReply};
  return ticket->get<std::string>();
}

Result<TicketSession, ServiceFailure> exchange_ticket(const SigninHttpClient& client,
                                                      std::string_view ticket) {
  Json reply = YARVO_TRY(post(client, "/api/sso/client-session", Json{{"ticket", ticket}}));
  const Json* user = reply.is_object() && reply.contains("user") ? &reply["user"] : nullptr;
  const Json* id = user != nullptr ? string_member(*user, "id") : nullptr;
  const Json* token = string_member(reply, "token");
  const Json* refresh = string_member(reply, "refreshToken");
  if (id == nullptr || id->get_ref<const std::string&>().empty() || token == nullptr || refresh == nullptr) {
    return Err{ServiceFailure::BadReply};
  }
  return TicketSession{id->get<std::string>(), token->get<std::string>(), refresh->get<std::string>()};
}

Result<RefreshedSession, ServiceFailure> refresh_session(const SigninHttpClient& client,
                                                         std::string_view refresh_token) {
  const Json reply = YARVO_TRY(post(client, "/api/auth/refresh", Json{{"refreshToken", refresh_token}}));
  const Json* token = string_member(reply, "token");
  const Json* refresh = string_member(reply, "refreshToken");
  if (token == nullptr || refresh == nullptr) return Err{ServiceFailure::BadReply};
  return RefreshedSession{token->get<std::string>(), refresh->get<std::string>()};
}

void request_sign_out_everywhere(const SigninHttpClient& client, std::string_view refresh_token) {
  // The reply is dropped unread: a body limit of 0 stops at its first byte.
  (void)client.post_json("/api/auth/logout",
                         to_compact_json(Json{{"everywhere", true}, {"refreshToken", refresh_token}}), {},
                         /*body_limit=*/0);
}

}  // namespace yarvo::signin
