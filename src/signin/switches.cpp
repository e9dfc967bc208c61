#include "src/signin/switches.h"

#include <algorithm>
#include <exception>

namespace yarvo::signin {

namespace {

bool has_argument(const std::vector<std::string>& arguments, const std::string& word) {
  return std::find(arguments.begin(), arguments.end(), word) != arguments.end();
}

}  // namespace

std::optional<SwitchOutcome> run_signin_switches(const std::vector<std::string>& arguments,
                                                 const SigninContextFactory& make_context) {
  const bool state = has_argument(arguments, "--yarvo-signin-state");
  const bool sign_out = has_argument(arguments, "--yarvo-signout");
  if (!state && !sign_out) return std::nullopt;

  try {
    const SigninContext context = make_context();
    if (state) {
      auto stored = read_shared_record(context.names);
      const bool signed_in = stored && std::holds_alternative<SharedRecord>(*stored);
      return SwitchOutcome{0, signed_in ? "shared sign-in: signed in\n" : "shared sign-in: signed out\n", ""};
    }
    auto done = sign_out_everywhere(context);
    if (!done) return SwitchOutcome{2, "", "shared sign-in: sign-out failed (" + done.error().text + ")\n"};
    return SwitchOutcome{
        0,
        *done ? "shared sign-in: signed out (record removed)\n" : "shared sign-in: signed out (no record)\n",
        ""};
  } catch (const std::exception& error) {
    if (state) return SwitchOutcome{0, "shared sign-in: signed out\n", ""};
    return SwitchOutcome{2, "", std::string("shared sign-in: sign-out failed (") + error.what() + ")\n"};
  }
}

}  // namespace yarvo::signin
