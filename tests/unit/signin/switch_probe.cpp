// The maintenance switches as a process, the way main answers them: prints
// their lines and exits with their status. Test-only: the keyring names and
// an unreachable service come from the test's environment.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shared-signin/src/flows.h"
#include "shared-signin/src/service_identity.h"
#include "src/signin/switches.h"

int main(int argc, char** argv) {
  using namespace yarvo::signin;
  std::vector<std::string> arguments(argv, argv + argc);
  auto outcome = run_signin_switches(arguments, [] {
    SigninContext context = make_signin_context();
    if (const char* service = std::getenv("PROBE_KEYRING_SERVICE")) context.names.service = service;
    auto settings = signin_client_settings();
    settings.test_connect_to = "yarvo.example:443:127.0.0.1:1";
    context.client = SigninHttpClient(std::string(kServiceOrigin), settings);
    return context;
  });
  if (!outcome) {
    std::fputs("no switch: the shell would start\n", stdout);
    return 100;
  }
  std::fputs(outcome->stdout_text.c_str(), stdout);
  std::fputs(outcome->stderr_text.c_str(), stderr);
  return outcome->exit_status;
}
