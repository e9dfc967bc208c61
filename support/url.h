#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace yarvo {

// A URL parsed by the WHATWG URL Standard's basic parser, for the special
// schemes (http, https, ws, wss, file, ftp) and opaque-path schemes as far as
// callers need them. Hosts are normalised (ASCII names lower-cased, others
// through UTS #46 on ICU, IPv4 shorthand and IPv6 serialised); a scheme's
// default port is dropped.
struct Url {
  std::string scheme;    // lower case, without ":"
  std::string username;  // percent-encoded as serialised
  std::string password;
  std::optional<std::string> host;    // serialised host; nullopt for hostless URLs
  std::optional<std::uint16_t> port;  // nullopt when absent or the default
  std::string path;                   // serialised path ("/a/b"), or the opaque path
  bool opaque_path = false;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  bool special() const;
  // The whole serialisation, as URL.href gives it.
  std::string href() const;
  // "scheme://host[:port]" for special schemes, "file://" for every file URL,
  // the origin of the http(s) or file address inside a "blob:" URL, and
  // "null" otherwise.
  std::string origin() const;
  // The port, or the scheme's default port when none is given.
  std::optional<std::uint16_t> port_or_default() const;
};

// Parses `input` (leading/trailing C0 control or space stripped, tab and
// newline removed) against an optional base. Nothing on failure.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// The same, with a short description of why the input is not a URL
// ("empty host", "invalid port number", ...) for error messages.
Result<Url> parse_url_checked(std::string_view input, const Url* base = nullptr);

// The text the parser actually reads from `input`: the C0 control-or-space
// bytes at both ends stripped, every tab and newline removed, invalid UTF-8
// replaced. Two inputs with the same parser input parse alike.
std::string url_parser_input(std::string_view input);

// The default port of a special scheme ("https" gives 443).
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace yarvo
