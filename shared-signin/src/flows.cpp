/*
 * Runs the sign-in operations on one stored record that several processes share. Operations that
 * change the record take the device lock first and keep it across their service calls, so
 * processes take turns at spending the refresh token; is_signed_in only reads and takes no lock.
 * mint and adopt turn a ticket into a session and store it, while a start goes the other way, from
 * record to refreshed session to ticket to hand-off address. A start that fails on the way falls
 * back to the plain start address with a reason.
 */
#include "shared-signin/src/flows.h"

#include <exception>
#include <variant>

#include "shared-signin/src/device_lock.h"
#include "shared-signin/src/diagnostics.h"
#include "shared-signin/src/marker.h"
#include "shared-signin/src/net/handoff_url.h"
#include "shared-signin/src/net/service_requests.h"
#include "shared-signin/src/record.h"
#include "support/text.h"

namespace yarvo::signin {

namespace {

using namespace std::chrono_literals;

// Only a refusal keeps a kind of its own; each other service failure becomes Other and carries the
// service text.
SigninError from_service(ServiceFailure failure) {
  if (failure == ServiceFailure::Refused) return SigninError::refused();
  return SigninError::other(std::string(service_failure_text(failure)));
}

// Text that is not valid UTF-8 loses only ASCII blanks, so its broken bytes count as content and
// it is not blank.
bool is_blank(std::string_view text) {
  return is_valid_utf8(text) ? trim_unicode(text).empty() : trim_ascii(text).empty();
}

// Held lock or nothing: timing out and failing both mean "busy" to callers;
// a failure is logged with its reason, such as a refused store folder.
std::optional<DeviceLock> take_lock(const SigninContext& context) {
  auto attempt = acquire_device_lock(context.store_dir, context.lock_wait);
  // Moving out clears the held flag of the lock inside attempt, so destroying attempt on return
  // does not remove the lock file.
  if (auto* lock = std::get_if<DeviceLock>(&attempt)) return std::move(*lock);
  if (const auto* failure = std::get_if<std::string>(&attempt))
    signin_diagnostic("device lock in " + lossy_utf8(context.store_dir.native()) + ": " + *failure);
  return std::nullopt;
}

// The common tail of mint and adopt; the caller holds the lock.
Result<Unit, SigninError> store_session(const SigninContext& context, const TicketSession& session) {
  auto record = new_shared_record(session.user_id, session.refresh_token);
  if (!record) return Err{SigninError::no_vault()};
  if (!write_shared_record(context.names, shared_record_to_json(*record)))
    return Err{SigninError::no_vault()};
  return Unit{};
}

// Steps of the start that run under the device lock: a hand-off address or
// the reason there is none.
Result<std::string, StartReason> resume_under_lock(const SigninContext& context,
                                                   std::string_view start_address) {
  auto stored = read_shared_record(context.names);
  if (!stored) return Err{StartReason::NoVault};
  const auto* record = std::get_if<SharedRecord>(&*stored);
  if (record == nullptr) return Err{StartReason::NoRecord};

  auto refreshed = refresh_session(context.client, record->refresh_token);
  if (!refreshed) {
    // Only a refusal deletes the record; after another failure it stays, so a later start can try
    // again.
    if (refreshed.error() != ServiceFailure::Refused) return Err{StartReason::Offline};
    (void)delete_shared_record(context.names);
    return Err{StartReason::Refused};
  }

  // The old refresh token is spent: keep the new one before anything else
  // can fail, so a failing ticket request still leaves a usable record.
  auto rotated = new_shared_record(record->user_id, refreshed->refresh_token);
  if (!rotated) return Err{StartReason::NoVault};
  if (!write_shared_record(context.names, shared_record_to_json(*rotated))) return Err{StartReason::NoVault};

  auto ticket = request_ticket(context.client, refreshed->access_token);
  if (!ticket) {
    if (ticket.error() != ServiceFailure::Refused) return Err{StartReason::Offline};
    (void)delete_shared_record(context.names);
    return Err{StartReason::Refused};
  }
  // Only the local part of the start address travels on: path /a with query b=1 gives
  // next=%2Fa%3Fb%3D1 on the service origin.
  return session_handoff_url(context.client.origin(), *ticket, address_path(start_address));
}

}  // namespace

SigninContext make_signin_context() {
  return SigninContext{keyring_entry_names(), signin_store_dir(), 3s, signin_http_client()};
}

bool shared_signin_enabled(const EnvLookup& env) {
  auto value = env("YARVO_SHARED_SIGNIN");
  // An unset or invalid value leaves the switch on. Blanks around it are ignored, so " 0 " turns
  // it off while "00" and "false" do not.
  if (!value || !is_valid_utf8(*value)) return true;
  return trim_unicode(*value) != "0";
}

Result<Unit, SigninError> mint(const SigninContext& context, std::string_view access_token) {
  // Checked before the lock, so a blank token costs neither a wait nor a service request.
  if (is_blank(access_token)) return Err{SigninError::other("bad-token")};
  auto lock = take_lock(context);
  if (!lock) return Err{SigninError::busy()};
  auto ticket = request_ticket(context.client, access_token);
  if (!ticket) return Err{from_service(ticket.error())};
  // The access token of the ticket's own session is not needed here.
  auto session = exchange_ticket(context.client, *ticket);
  if (!session) return Err{from_service(session.error())};
  return store_session(context, *session);
}

Result<Unit, SigninError> adopt(const SigninContext& context, std::string_view ticket) {
  if (is_blank(ticket)) return Err{SigninError::other("bad-ticket")};
  // Held until this function returns; the destructor lets go on the failure paths too.
  auto lock = take_lock(context);
  if (!lock) return Err{SigninError::busy()};
  auto session = exchange_ticket(context.client, ticket);
  if (!session) return Err{from_service(session.error())};
  return store_session(context, *session);
}

Result<bool, SigninError> sign_out_everywhere(const SigninContext& context) {
  auto lock = take_lock(context);
  if (!lock) return Err{SigninError::busy()};
  auto stored = read_shared_record(context.names);
  if (!stored) return Err{SigninError::no_vault()};
  const auto* record = std::get_if<SharedRecord>(&*stored);
  // The request needs the refresh token, so it goes out before the record is deleted.
  if (record != nullptr) request_sign_out_everywhere(context.client, record->refresh_token);
  if (!delete_shared_record(context.names)) return Err{SigninError::no_vault()};
  // Reached only once the deletion has worked, but also when there was no record to begin with.
  stamp_signed_out(lock->folder());
  return record != nullptr;
}

bool is_signed_in(const SigninContext& context) {
  if (!shared_signin_enabled()) return false;
  auto stored = read_shared_record(context.names);
  return stored && std::holds_alternative<SharedRecord>(*stored);
}

Result<bool, std::string> forget(const SigninContextFactory& make_context) {
  if (!shared_signin_enabled()) return false;
  try {
    // make_context runs inside the try block too, so an exception while building the context also
    // gives "worker".
    auto done = sign_out_everywhere(make_context());
    if (!done) {
      signin_diagnostic("forget: " + done.error().text);
      return Err{done.error().text};
    }
    signin_diagnostic(*done ? "forget: record removed" : "forget: no record");
    return *done;
  } catch (const std::exception&) {
    return Err{"worker"};
  }
}

std::string_view start_reason_text(StartReason reason) {
  switch (reason) {
    case StartReason::NoRecord:
      return "no-record";
    case StartReason::Refused:
      return "refused";
    case StartReason::Offline:
      return "offline";
    case StartReason::Busy:
      return "busy";
    case StartReason::NoVault:
      return "no-vault";
  }
  return "no-vault";
}

StartOutcome start_shared_signin(std::string_view start_address,
                                 std::atomic<std::int64_t>& signed_out_baseline,
                                 const SigninContextFactory& make_context) {
  if (!shared_signin_enabled()) {
    signin_diagnostic("start: off");
    return StartOutcome{std::string(start_address), std::nullopt, false};
  }
  Result<std::string, StartReason> handoff = Err{StartReason::NoVault};
  try {
    const SigninContext context = make_context();
    // Set whatever happens next, so that the watch reacts only to sign-outs
    // made after this start.
    signed_out_baseline.exchange(signed_out_marker(context.store_dir));
    // The marker was read before this wait, so a sign-out that another process finishes while
    // holding the lock moves the marker past the baseline and can still be noticed.
    if (auto lock = take_lock(context)) {
      handoff = resume_under_lock(context, start_address);
      // Clears the held flag, so the destructor at the end of this block finds nothing left to
      // release.
      release_device_lock(*lock);
    } else {
      handoff = Err{StartReason::Busy};
    }
  } catch (const std::exception&) {
    handoff = Err{StartReason::NoVault};  // a start never fails; it falls back to the own sign-in
  }
  if (handoff) {
    signin_diagnostic("start: shared session → ticket hand-off");
    return StartOutcome{std::move(handoff).value(), std::nullopt, true};
  }
  signin_diagnostic("start: own sign-in (" + std::string(start_reason_text(handoff.error())) + ")");
  return StartOutcome{std::string(start_address), handoff.error(), true};
}

}  // namespace yarvo::signin
