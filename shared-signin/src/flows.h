#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shared-signin/src/net/http_client.h"
#include "shared-signin/src/store_folder.h"
#include "shared-signin/src/vault.h"
#include "support/result.h"

namespace yarvo::signin {

// Everything one shared sign-in operation works with; built fresh by each
// caller and holding nothing between operations.
struct SigninContext {
  KeyringEntryNames names;
  std::filesystem::path store_dir;
  std::chrono::nanoseconds lock_wait;
  SigninHttpClient client;
};

// keyring_entry_names, signin_store_dir, a 3 s lock wait, signin_http_client.
SigninContext make_signin_context();
using SigninContextFactory = std::function<SigninContext()>;

// The failure of an operation; `text` is what callers show.
struct SigninError {
  enum class Kind { Busy, Refused, NoVault, Other };
  Kind kind;
  std::string text;

  static SigninError busy() { return {Kind::Busy, "busy"}; }
  static SigninError refused() { return {Kind::Refused, "refused"}; }
  static SigninError no_vault() { return {Kind::NoVault, "no-vault"}; }
  static SigninError other(std::string text) { return {Kind::Other, std::move(text)}; }
};

// False only when YARVO_SHARED_SIGNIN is valid text that trims to "0".
bool shared_signin_enabled(const EnvLookup& env = process_environment());

// A fresh sign-in's access token buys a ticket; the session that the ticket
// opens becomes the shared record. Nothing is written unless all of it works.
Result<Unit, SigninError> mint(const SigninContext& context, std::string_view access_token);
// A ticket the page got with its own cookies becomes the shared record.
Result<Unit, SigninError> adopt(const SigninContext& context, std::string_view ticket);
// Ends the shared sessions at the service (whatever it answers), removes the
// record and advances the signed-out marker; true when a record existed.
Result<bool, SigninError> sign_out_everywhere(const SigninContext& context);
// The signed-in test: the switch is on and the keyring holds a valid record.
bool is_signed_in(const SigninContext& context);

// Runs sign_out_everywhere unless the switch is off (then false, nothing
// touched), writing "forget: record removed" / "forget: no record" /
// "forget: <error>". An exception inside gives "worker".
Result<bool, std::string> forget(const SigninContextFactory& make_context = make_signin_context);

// Why the start did not hand a session over.
enum class StartReason { NoRecord, Refused, Offline, Busy, NoVault };
std::string_view start_reason_text(StartReason reason);

struct StartOutcome {
  std::string first_address;          // the hand-off address, or the start address
  std::optional<StartReason> reason;  // set when no hand-off happened (and the switch is on)
  bool enabled = true;                // false: "start: off", nothing touched
};

// The sign-in start, once per process before the main window is built: with
// the switch on it sets `signed_out_baseline` to the marker, and under the
// device lock renews the stored refresh token, rotates the record, asks for
// a ticket and returns the service's hand-off address leading on to the
// start address's path. Writes exactly one outcome line; never fails.
StartOutcome start_shared_signin(std::string_view start_address,
                                 std::atomic<std::int64_t>& signed_out_baseline,
                                 const SigninContextFactory& make_context = make_signin_context);

}  // namespace yarvo::signin
