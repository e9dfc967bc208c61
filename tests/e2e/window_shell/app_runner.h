#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/json.h"

namespace yarvo::shell::testing {

// One run of the test shell on a scenario: its pages, the page it opens,
// and what it printed.
struct AppRun {
  bool finished = false;  // exited before the time limit
  int status = -1;
  std::vector<std::string> routed;  // "ROUTED <name> <args>" lines, without the tag
  std::optional<Json> report;       // the page's `report` result
  std::string output;               // standard output and error
  std::vector<std::string> lines(const std::string& tag) const;  // the lines with this tag, tag removed
};

struct Scenario {
  std::map<std::string, std::string> pages;  // file name -> content
  std::string open;                          // the page the window opens
  bool remote = false;                       // over plain http on loopback
  std::string label = "main";
  std::vector<std::string> extra_args;
  bool without_display = false;
  // Variables set (or, with no value, removed) for this run.
  std::map<std::string, std::optional<std::string>> environment;
};

AppRun run_scenario(const Scenario& scenario, int seconds = 60);

// Whether the router got a call of this command.
bool routed(const AppRun& run, const std::string& name);

// The script helpers every scenario page starts with: `settle(promise)` gives
// {ok, value} or {ok:false, error, type}; `report(result)` ends the run.
std::string page(const std::string& body_script, const std::string& extra_html = "");

}  // namespace yarvo::shell::testing
