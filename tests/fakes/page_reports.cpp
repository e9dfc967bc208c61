#include "tests/fakes/page_reports.h"

#include <thread>

namespace yarvo::fakes {
namespace {

std::string report_path(const std::string& name) { return "/report/" + name; }

}  // namespace

// A matching request whose body does not parse gives a discarded Json value, not nullopt: nullopt
// means only that no such report was logged.
std::optional<Json> first_report(const std::vector<LoggedRequest>& requests, const std::string& name) {
  for (const auto& request : requests) {
    if (request.path == report_path(name)) return Json::parse(request.body, nullptr, false);
  }
  return std::nullopt;
}

bool any_report(const std::vector<LoggedRequest>& requests, const std::string& name, const Json& value) {
  for (const auto& request : requests) {
    if (request.path == report_path(name) && Json::parse(request.body, nullptr, false) == value) return true;
  }
  return false;
}

bool requested(const std::vector<LoggedRequest>& requests, const std::string& path) {
  for (const auto& request : requests) {
    if (request.path == path) return true;
  }
  return false;
}

std::optional<Json> wait_for_report(const ServiceStandIn& standin, const std::string& name,
                                    std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The log is searched before the clock is checked, so even a limit of zero gets one look.
    if (auto found = first_report(standin.requests(), name)) return found;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace yarvo::fakes
