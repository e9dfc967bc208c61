#include "engine-bridge/src/policy/engine_policy.h"

#include <algorithm>

#include "support/json.h"
#include "support/text.h"
#include "support/url.h"

namespace yarvo::engine {

namespace {

// The Command error form of the game-client family: "code" first, then "message".
std::string policy_failure(std::string_view code, std::string_view message) {
  OrderedJson error;
  error["code"] = code;
  error["message"] = message;
  return to_compact_json(error);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::uint16_t> parse_port_text(std::string_view text) {
  if (text.empty() || text == "+" || text == "-") return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

bool is_host_text(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(static_cast<char>(c)) ||
           c == '-' || c == '.';
  });
}

bool path_has_prefix(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return false;
  return path.size() == prefix.size() || path[prefix.size()] == '/';
}

}  // namespace

std::optional<std::string> normalize_path_prefix(std::string_view text) {
  std::string_view prefix = trim_unicode(text);
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  if (prefix.empty() || prefix.front() != '/') return std::nullopt;
  if (prefix.find("..") != std::string_view::npos) return std::nullopt;
  if (prefix.find_first_of("?#* ") != std::string_view::npos) return std::nullopt;
  return std::string(prefix);
}

std::optional<PanelPolicy> panel_policy_record(std::string_view panel_address,
                                               std::string_view extra_path_prefixes) {
  std::string_view address = trim_unicode(panel_address);
  constexpr std::string_view kHttps = "https://";
  if (!address.starts_with(kHttps)) return std::nullopt;
  address.remove_prefix(kHttps.size());

  const auto authority_end = address.find_first_of("/?#");
  const std::string_view authority = address.substr(0, authority_end);
  const std::string_view tail =
      authority_end == std::string_view::npos ? std::string_view{} : address.substr(authority_end);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host = authority;
  std::optional<std::uint16_t> port;
  if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = parse_port_text(authority.substr(colon + 1));
    if (!port) return std::nullopt;
  }
  if (!is_host_text(host)) return std::nullopt;

  PanelPolicy record;
  record.scheme = "https";
  record.host = ascii_lower(host);
  if (port && *port != 443) record.port = port;

  const auto add_prefix = [&](std::string_view piece) {
    auto prefix = normalize_path_prefix(piece);
    if (prefix && std::find(record.path_prefixes.begin(), record.path_prefixes.end(), *prefix) ==
                      record.path_prefixes.end())
      record.path_prefixes.push_back(std::move(*prefix));
  };
  add_prefix(tail.substr(0, tail.find_first_of("?#")));
  for (std::string_view rest = extra_path_prefixes;;) {
    const auto comma = rest.find(',');
    add_prefix(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (record.path_prefixes.empty()) return std::nullopt;
  return record;
}

Result<PanelPolicy> engine_policy_check(const PolicyInputs& inputs) {
  if (!inputs.gate_open) return Err{policy_failure("sign-in", "game client: sign in first")};
  auto record = panel_policy_record(inputs.panel_address, inputs.extra_path_prefixes);
  if (!record) return Err{policy_failure("no-panel", "game client: no panel address")};

  auto address = inputs.page_address();
  if (!address) return Err{policy_failure("window", address.error())};

  const auto not_allowed = [] {
    return Err{policy_failure("not-allowed", "game client: this page may not call it")};
  };
  const auto page = parse_url(*address);
  if (!page || page->scheme != record->scheme || !page->host) return not_allowed();
  if (ascii_lower(*page->host) != record->host) return not_allowed();
  // The parser already drops a scheme's default port, so 443 and absent agree.
  std::optional<std::uint16_t> page_port = page->port;
  if (page_port == 443) page_port.reset();
  if (page_port != record->port) return not_allowed();
  if (page->path.find("..") != std::string::npos) return not_allowed();
  const bool under_prefix =
      std::any_of(record->path_prefixes.begin(), record->path_prefixes.end(),
                  [&](const std::string& prefix) { return path_has_prefix(page->path, prefix); });
  if (!under_prefix) return not_allowed();
  return std::move(*record);
}

}  // namespace yarvo::engine
