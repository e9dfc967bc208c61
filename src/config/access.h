#pragma once

// Builds the access table that the bridge checks before the router sees a
// call: the shell's granted commands and the window shell's open plugin
// commands, each with the entries of its grant.

#include <string>
#include <vector>

#include "support/result.h"
#include "window-shell/core/access/access_table.h"

namespace yarvo::config {

// The origins that the remote entries name.
struct AccessOrigins {
  std::string service_host;    // "https://<host>": every grant
  std::string second_host;     // "https://<host>": the standard grant
  std::string service_domain;  // "https://*.<domain>": the standard grant
};

// The origins of this build's settings.
AccessOrigins compiled_origins();

// "plugin:<plugin>|<command>" for every open platform command.
std::vector<std::string> platform_command_keys();

// Fails when a pattern does not compile (a host setting that is no host).
Result<shell::AccessTable> build_access_table(const AccessOrigins& origins = compiled_origins());

}  // namespace yarvo::config
