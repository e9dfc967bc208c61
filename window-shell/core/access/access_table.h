#pragma once

// The compiled-in grants of commands to windows and pages, and the check that
// the bridge runs before the router sees a call. Plain C++: the configuration
// builds the table, the window shell only reads it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "support/url.h"

namespace yarvo::shell {

// A shell-style wildcard over the whole label: "*" is any run (also empty),
// every other character stands for itself, case-sensitively, so every text
// is a pattern.
class LabelPattern {
 public:
  static LabelPattern compile(std::string source);
  bool matches(std::string_view label) const;
  const std::string& source() const { return source_; }

 private:
  std::string source_;
};

// A remote page pattern: a URL Pattern constructor string such as
// "https://host" or "https://*.domain", widened so that an absent, empty or
// "/" path and an absent or empty query or fragment match anything.
class UrlPattern {
 public:
  static Result<UrlPattern> compile(std::string source);
  bool matches(const Url& page) const;
  const std::string& source() const { return source_; }

 private:
  std::string source_;
  std::string protocol_;  // compiled parts, each a wildcard over its component
  std::string hostname_;
  std::string port_;
  std::string pathname_;
  std::string search_;
  std::string hash_;
};

struct AccessEntry {
  std::optional<std::uint64_t> scope_ref;
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
  std::optional<UrlPattern> remote;  // nullopt: the entry admits local pages
};

struct AccessTable {
  std::map<std::string, std::vector<AccessEntry>> allowed;  // by Command key, byte order
  std::map<std::string, std::vector<AccessEntry>> denied;
  bool has_app_manifest = true;
};

// The start of every platform command's key: "plugin:<plugin>|<command>".
inline constexpr std::string_view kPluginPrefix = "plugin:";

// One call as the bridge sees it.
struct CallSite {
  std::string_view key;  // "fm_list" or "plugin:window|title"
  std::string_view window_label;
  std::string_view webview_label;
  bool local_page = false;    // served from our own asset scheme
  const Url* page = nullptr;  // the committed address of a remote page
};

// Nothing when the call is admitted; otherwise the refusal text
// "Command <key> not allowed by ACL".
std::optional<std::string> check_access(const AccessTable& table, const CallSite& call);

}  // namespace yarvo::shell
