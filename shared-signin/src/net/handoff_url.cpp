#include "shared-signin/src/net/handoff_url.h"

#include "support/text.h"
#include "support/url.h"

namespace yarvo::signin {

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

namespace {

// A browser reads "//h/x", "/\h/x" and "\/h/x" against the service origin
// as an address on host h, and it deletes every tab, CR and LF before it
// reads ("/\t/h/x" is "//h/x"), so a local path keeps a single leading "/"
// of any run of slashes, backslashes, tabs, CRs and LFs.
std::string rooted_path(std::string_view path) {
  const auto first_other = path.find_first_not_of("/\\\t\r\n");
  std::string rooted(1, '/');
  if (first_other != std::string_view::npos) rooted.append(path.substr(first_other));
  return rooted;
}

}  // namespace

std::string address_path(std::string_view address) {
  // An address the URL parser reads is taken apart as the browser will:
  // it sees backslashes as slashes and ends the host where they start.
  if (const auto url = parse_url(address); url && url->special() && !url->opaque_path) {
    std::string local = url->path;
    if (url->query) local += "?" + *url->query;
    if (url->fragment) local += "#" + *url->fragment;
    return rooted_path(local);
  }
  std::string_view text = is_valid_utf8(address) ? trim_unicode(address) : trim_ascii(address);
  if (auto scheme_end = text.find("://"); scheme_end != std::string_view::npos)
    text.remove_prefix(scheme_end + 3);
  auto start = text.find_first_of("/?#\\");
  if (start == std::string_view::npos) return "/";
  return rooted_path(text.substr(start));
}

std::string session_handoff_url(std::string_view origin, std::string_view ticket, std::string_view path) {
  std::string url(origin);
  url += "/api/sso/session?ticket=";
  url += percent_encode(ticket);
  url += "&next=";
  url += percent_encode(path);
  return url;
}

}  // namespace yarvo::signin
