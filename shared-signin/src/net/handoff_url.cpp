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
  std::string path;
  if (start == std::string_view::npos) {
    path = "/";
  } else if (text[start] == '/') {
    path = std::string(text.substr(start));
  } else {
    path = "/" + std::string(text.substr(start));
  }
  while (path.size() >= 2 && path.compare(0, 2, "//") == 0) path.erase(0, 1);
  return path;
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
