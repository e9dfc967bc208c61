#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/json.h"
#include "tests/fakes/service_standin.h"

namespace yarvo::fakes {

// Pages under test report what they saw by posting JSON to the stand-in at
// /report/<name> (route it: {"method": "POST", "path": "/report/*"}); these
// read those reports back from its request log.

// The body of the first report of that name, parsed.
std::optional<Json> first_report(const std::vector<LoggedRequest>& requests, const std::string& name);
// Whether some report of that name carried exactly this value.
bool any_report(const std::vector<LoggedRequest>& requests, const std::string& name, const Json& value);
// Whether the path (with its query) was requested at all.
bool requested(const std::vector<LoggedRequest>& requests, const std::string& path);

// Polls the stand-in's log until a report of that name arrives or the time
// is up; the page runs in another process, so there is nothing to wait on.
std::optional<Json> wait_for_report(const ServiceStandIn& standin, const std::string& name,
                                    std::chrono::milliseconds limit);

}  // namespace yarvo::fakes
