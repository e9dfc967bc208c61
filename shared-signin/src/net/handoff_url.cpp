#include "shared-signin/src/net/handoff_url.h"

#include "support/text.h"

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

std::string address_path(std::string_view address) {
  std::string_view text = is_valid_utf8(address) ? trim_unicode(address) : trim_ascii(address);
  if (auto scheme_end = text.find("://"); scheme_end != std::string_view::npos)
    text.remove_prefix(scheme_end + 3);
  auto start = text.find_first_of("/?#");
  if (start == std::string_view::npos) return "/";
  std::string_view rest = text.substr(start);
  if (rest.front() != '/') {
    std::string rooted(1, '/');
    rooted.append(rest);
    return rooted;
  }
  // "//a" is a network path to other software: keep a single leading "/".
  auto slashes = rest.find_first_not_of('/');
  if (slashes == std::string_view::npos) return "/";
  return std::string(rest.substr(slashes - 1));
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
