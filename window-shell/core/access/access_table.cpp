/*
 * Decides whether a command may be called from a given window and page. A URL pattern is split and
 * normalised once, when it is compiled, so that matching is a plain wildcard comparison of each
 * part. check_access looks the command's key up in the denied and allowed maps, and an entry
 * counts only if both the page's origin and one of the labels fit it.
 */
#include "window-shell/core/access/access_table.h"

#include <algorithm>

#include "support/text.h"
#include "window-shell/core/access/wildcard.h"

namespace yarvo::shell {
namespace {

// The table only uses literal text and "*"; named groups, regular
// expressions, optional groups and escapes would need a full pattern
// compiler, so they are refused at build time rather than matched wrongly.
std::optional<std::string> unsupported_syntax(std::string_view component, std::string_view name) {
  // The port is cut off at the last colon, so a host such as a:b, left over from a:b:80, is
  // refused here for its remaining colon.
  for (char c : component) {
    if (c == '(' || c == ')' || c == '{' || c == '}' || c == '\\' || c == ':') {
      return "URL pattern " + std::string(name) + " \"" + std::string(component) +
             "\" uses syntax other than literal text and *";
    }
  }
  return std::nullopt;
}

}  // namespace

// Unlike the URL form this cannot fail: an empty source is valid and matches only an empty label.
LabelPattern LabelPattern::compile(std::string source) {
  LabelPattern pattern;
  pattern.source_ = std::move(source);
  return pattern;
}

bool LabelPattern::matches(std::string_view label) const { return wildcard_matches(source_, label); }

Result<UrlPattern> UrlPattern::compile(std::string source) {
  const std::string_view text = source;
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) {
    return Err{"URL pattern \"" + source + "\" has no protocol and host"};
  }
  std::string_view protocol = text.substr(0, scheme_end);
  std::string_view rest = text.substr(scheme_end + 3);

  // The first of these characters ends the host part. It stays at the front of rest, so the path
  // keeps its slash and the splits below still find ? and #.
  const auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);

  if (authority.find('@') != std::string_view::npos) {
    return Err{"URL pattern \"" + source + "\" names a user, which the table does not use"};
  }
  std::string_view hostname = authority;
  std::string_view port;
  bool has_port = false;
  // A bracketed host has colons of its own, so its port is looked for only after the closing
  // bracket; the last-colon rule below would cut into the host.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos)
      return Err{"URL pattern \"" + source + "\" has an unclosed IPv6 host"};
    hostname = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':')
        return Err{"URL pattern \"" + source + "\" has text after its IPv6 host"};
      port = authority.substr(close + 2);
      has_port = true;
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    hostname = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    has_port = true;
  }
  if (hostname.empty()) return Err{"URL pattern \"" + source + "\" has an empty host"};

  std::string_view pathname = rest;
  std::optional<std::string_view> search, hash;
  // The fragment is split off first because a ? after # belongs to it: /a#b?c gives path /a,
  // fragment b?c and no query.
  if (const auto hash_at = pathname.find('#'); hash_at != std::string_view::npos) {
    hash = pathname.substr(hash_at + 1);
    pathname = pathname.substr(0, hash_at);
  }
  if (const auto query_at = pathname.find('?'); query_at != std::string_view::npos) {
    search = pathname.substr(query_at + 1);
    pathname = pathname.substr(0, query_at);
  }

  const std::string_view hostname_text =
      hostname.front() == '[' ? hostname.substr(1, hostname.size() - 2) : hostname;
  for (auto [component, name] :
       {std::pair{protocol, "protocol"}, std::pair{hostname_text, "hostname"}, std::pair{port, "port"},
        std::pair{pathname, "pathname"}, std::pair{search.value_or(""), "search"},
        std::pair{hash.value_or(""), "hash"}}) {
    if (name == std::string_view("hostname") && hostname.front() == '[') continue;  // IPv6 colons are literal
    if (auto problem = unsupported_syntax(component, name)) return Err{*problem};
  }
  if (has_port &&
      !std::all_of(port.begin(), port.end(), [](char c) { return (c >= '0' && c <= '9') || c == '*'; })) {
    return Err{"URL pattern \"" + source + "\" has a port that is not a number"};
  }

  UrlPattern pattern;
  // Matching compares byte for byte, so the case of protocol and host is evened out here; path,
  // query and fragment keep theirs.
  pattern.protocol_ = ascii_lower(protocol);
  pattern.hostname_ = ascii_lower(hostname);
  // A pattern without a port admits only the scheme's default port, which a
  // parsed URL carries as "no port"; naming the default port means the same.
  pattern.port_ = has_port ? std::string(port) : std::string();
  // For https, 443 is cleared and 8443 is kept.
  if (auto fallback = default_port(pattern.protocol_);
      fallback && pattern.port_ == std::to_string(*fallback)) {
    pattern.port_.clear();
  }
  // Page ports are printed without leading zeros, so 08080 is stored as 8080. The min keeps one
  // digit when all are zeros: 000 becomes 0.
  if (pattern.port_.size() > 1 && pattern.port_.front() == '0' &&
      pattern.port_.find('*') == std::string::npos) {
    pattern.port_.erase(0, std::min(pattern.port_.find_first_not_of('0'), pattern.port_.size() - 1));
  }
  pattern.pathname_ = (pathname.empty() || pathname == "/") ? "*" : std::string(pathname);
  pattern.search_ = (!search || search->empty()) ? "*" : std::string(*search);
  pattern.hash_ = (!hash || hash->empty()) ? "*" : std::string(*hash);
  // Moved last, because protocol, hostname and the other views point into source.
  pattern.source_ = std::move(source);
  return pattern;
}

bool UrlPattern::matches(const Url& page) const {
  // An absent port becomes empty text, which fits an empty pattern port or * but not 8443.
  const std::string port = page.port ? std::to_string(*page.port) : std::string();
  return wildcard_matches(protocol_, page.scheme) && wildcard_matches(hostname_, page.host.value_or("")) &&
         wildcard_matches(port_, port) && wildcard_matches(pathname_, page.path) &&
         wildcard_matches(search_, page.query.value_or("")) &&
         wildcard_matches(hash_, page.fragment.value_or(""));
}

namespace {

// A remote entry never admits a local page, and an entry without a remote pattern never admits a
// remote one. After that, one fitting label from either list is enough; with both lists empty the
// entry matches nothing.
bool entry_matches(const AccessEntry& entry, const CallSite& call) {
  if (entry.remote) {
    if (call.local_page || call.page == nullptr || !entry.remote->matches(*call.page)) return false;
  } else if (!call.local_page) {
    return false;
  }
  const auto label_fits = [](const std::vector<LabelPattern>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const LabelPattern& p) { return p.matches(label); });
  };
  return label_fits(entry.window_patterns, call.window_label) ||
         label_fits(entry.webview_patterns, call.webview_label);
}

bool any_entry_matches(const std::map<std::string, std::vector<AccessEntry>>& part, const CallSite& call) {
  const auto found = part.find(std::string(call.key));
  if (found == part.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(),
                     [&](const AccessEntry& entry) { return entry_matches(entry, call); });
}

}  // namespace

std::optional<std::string> check_access(const AccessTable& table, const CallSite& call) {
  const bool platform_command = call.key.substr(0, kPluginPrefix.size()) == kPluginPrefix;
  // Without an app manifest, local pages reach the app's own commands without the maps being read;
  // platform commands and remote pages still go through them.
  if (!table.has_app_manifest && !platform_command && call.local_page) return std::nullopt;
  // One matching denied entry outweighs any number of allowed ones, and a key found in neither map
  // is refused.
  if (!any_entry_matches(table.denied, call) && any_entry_matches(table.allowed, call)) return std::nullopt;
  return "Command " + std::string(call.key) + " not allowed by ACL";
}

}  // namespace yarvo::shell
