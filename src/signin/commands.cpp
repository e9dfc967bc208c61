#include <exception>

#include "shared-signin/src/diagnostics.h"
#include "shared-signin/src/marker.h"
#include "src/signin/signin.h"
#include "support/url.h"

namespace yarvo::signin {

namespace {

constexpr const char* kNotOwnPage = "no";

bool guard_passes(SigninWindow& caller, const SigninBindings& bindings) {
  return bindings.is_own_main_page && bindings.is_own_main_page(caller);
}

// Runs mint or adopt and reports it; the token or ticket itself is never
// written anywhere.
template <class Operation>
Result<Json> run_record_task(const char* name, const SigninBindings& bindings, Operation operation) {
  try {
    auto done = operation(bindings.make_context());
    if (!done) {
      signin_diagnostic(std::string(name) + ": " + done.error().text);
      return Err{done.error().text};
    }
    signin_diagnostic(std::string(name) + ": shared record written");
    return Json(true);
  } catch (const std::exception&) {
    return Err{"worker"};
  }
}

}  // namespace

void reset_window(const std::shared_ptr<SigninWindow>& window, std::optional<std::string> address) {
  // The callback keeps its own handle: the caller's may be dropped before
  // the window shell finishes clearing.
  window->clear_website_data([window, address = std::move(address)](bool) {
    if (address) (void)window->navigate(*address);
  });
}

Result<Json> yarvo_signin_state(SigninWindow& caller, const SigninBindings& bindings) {
  if (!guard_passes(caller, bindings)) return Err{kNotOwnPage};
  bool signed_in = false;
  if (shared_signin_enabled()) {
    try {
      signed_in = is_signed_in(bindings.make_context());
    } catch (const std::exception&) {
      signed_in = false;  // an unreadable keyring is "not signed in" to the wall
    }
  }
  return Json{{"signed_in", signed_in}};
}

Result<Json> yarvo_signin_mint(SigninWindow& caller, const std::string& access,
                               const SigninBindings& bindings) {
  if (!guard_passes(caller, bindings)) return Err{kNotOwnPage};
  if (!shared_signin_enabled()) return Json(false);
  return run_record_task("mint", bindings,
                         [&](const SigninContext& context) { return mint(context, access); });
}

Result<Json> yarvo_signin_share(SigninWindow& caller, const std::string& ticket,
                                const SigninBindings& bindings) {
  if (!guard_passes(caller, bindings)) return Err{kNotOwnPage};
  if (!shared_signin_enabled()) return Json(false);
  return run_record_task("adopt", bindings,
                         [&](const SigninContext& context) { return adopt(context, ticket); });
}

Result<Json> yarvo_signin_forget(const SigninBindings& bindings) {
  // No window is touched here: the marker this advances makes the watch
  // reset this application like every other one.
  return Json(YARVO_TRY(forget(bindings.make_context)));
}

Result<Json> yarvo_signin_forget_here(const std::shared_ptr<SigninWindow>& caller,
                                      const SigninBindings& bindings) {
  if (!caller || !guard_passes(*caller, bindings)) return Err{kNotOwnPage};
  const bool done = YARVO_TRY(forget(bindings.make_context));

  // This sign-out is acted on here and now; the watch must not do it again.
  try {
    bindings.signed_out_baseline.exchange(signed_out_marker(bindings.make_context().store_dir));
  } catch (const std::exception&) {
    // the window is reset regardless
  }
  signin_diagnostic("forget: this app clears its cookies now");
  bindings.gate_open.store(false);
  std::optional<std::string> panel;
  if (parse_url(bindings.panel_address)) panel = bindings.panel_address;
  reset_window(caller, panel);
  return Json(done);
}

}  // namespace yarvo::signin
