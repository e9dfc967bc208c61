/*
 * Parses text into a URL record, resolving it against an optional base, and writes a record back
 * as text or as an origin. Input is first cleaned, then a state machine walks it byte by byte,
 * collecting the current token in a shared buffer and filling in the record as each token ends.
 * States pass control by setting the next state and moving the read position, often stepping back
 * so that the next state sees the same byte. The path stays a list of segments during parsing, so
 * that dot segments can remove entries, and is joined at the end. A parser object serves one run,
 * because its result is moved out.
 */
#include "support/url.h"

#include <vector>

#include "support/text.h"
#include "support/url_encoding.h"
#include "support/url_host.h"

namespace yarvo {
namespace {

using url_detail::append_percent_encoded;
using url_detail::EncodeSet;
using url_detail::parse_host;

// Bytes are widened through unsigned char to 0 to 255, so no byte can equal this value, and the
// ASCII tests below are false for it.
constexpr int kEof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Compares exactly, so the scheme must already be lower case; the parser lowers it while
// collecting it.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_ascii_case(s, "%2e"); }

// Percent-encoded dots count as dots, in either letter case, so "%2E." climbs one level just as
// ".." does.
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.") ||
         equals_ignoring_ascii_case(s, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The letter must be a whole segment: "C:/x" and "C:" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Removes the C0 control-or-space bytes at both ends and every tab and
// newline inside, then makes the bytes well-formed UTF-8 the way a script
// string would be.
std::string preprocess(std::string_view input) {
  // The casts to unsigned char matter where char is signed: bytes from 0x80 up would compare as
  // negative and be trimmed away.
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string cleaned;
  cleaned.reserve(end - begin);
  for (char c : input.substr(begin, end - begin)) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  // Checked after the removal, since dropping a newline can join the bytes of a character: C3 0A
  // A9 becomes the valid C3 A9 and is kept.
  if (!is_valid_utf8(cleaned)) return lossy_utf8(cleaned);
  return cleaned;
}

// The URL record while parsing: the path is a list of segments until the
// end, when it is joined into `Url::path`.
struct Record {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;
  // When set, this is the path and the segment list is ignored.
  std::optional<std::string> opaque_path;
  // An absent query differs from an empty one: "/a" has none, "/a?" has "". The fragment works the
  // same way.
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const { return is_special_scheme(scheme); }

  // Drops the last segment, except a file URL's lone drive letter.
  void shorten_path() {
    if (scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
};

// The inverse of the join in url_from: "" gives no segments, "/" gives one empty segment, and
// "/a/" gives "a" and "".
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> segments;
  if (path.empty()) return segments;
  std::size_t start = path[0] == '/' ? 1 : 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) {
      segments.push_back(path.substr(start));
      return segments;
    }
    segments.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

Record record_from(const Url& url) {
  Record r;
  r.scheme = url.scheme;
  r.username = url.username;
  r.password = url.password;
  r.host = url.host;
  r.port = url.port;
  if (url.opaque_path) {
    r.opaque_path = url.path;
  } else {
    r.path = split_path(url.path);
  }
  r.query = url.query;
  r.fragment = url.fragment;
  return r;
}

Url url_from(Record r) {
  Url url;
  url.scheme = std::move(r.scheme);
  url.username = std::move(r.username);
  url.password = std::move(r.password);
  url.host = std::move(r.host);
  url.port = r.port;
  if (r.opaque_path) {
    url.opaque_path = true;
    url.path = std::move(*r.opaque_path);
  } else {
    // Each segment brings its own leading slash, so an empty last segment becomes a trailing
    // slash.
    for (const std::string& segment : r.path) url.path += "/" + segment;
  }
  url.query = std::move(r.query);
  url.fragment = std::move(r.fragment);
  return url;
}

// There is no final state. The end of the input is handed to the current state as kEof, and that
// state finishes its token.
enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// The basic URL parser without a state override, one state per method. The
// pointer walks bytes; every decision looks at ASCII only, and the other
// bytes are copied or percent-encoded whole.
class Parser {
 public:
  // Expects input that has been through preprocess(). The base is copied, so it need not outlive
  // the constructor, and null means there is none.
  Parser(std::string input, const Url* base) : input_(std::move(input)) {
    if (base) base_ = record_from(*base);
  }

  Result<Url> run() {
    for (;; ++p_) {
      // The end is a position of its own, one past the last byte. A state that steps back from it
      // makes the loop deliver kEof again, to the next state.
      c_ = p_ < static_cast<long>(input_.size()) ? static_cast<unsigned char>(input_[p_]) : kEof;
      if (auto failure = step()) return Err{std::string(failure)};
      // A state that stepped back has not consumed the end yet.
      if (p_ >= static_cast<long>(input_.size())) break;
    }
    return url_from(std::move(url_));
  }

 private:
  // The text after the current byte.
  std::string_view remaining() const {
    // At the end of the input `next` is one past the size, where substr would throw, hence the
    // check.
    std::size_t next = static_cast<std::size_t>(p_ + 1);
    return next <= input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  // The text from the current byte on.
  std::string_view rest() const { return std::string_view(input_).substr(static_cast<std::size_t>(p_)); }

  bool special() const { return url_.special(); }
  bool is_slash() const { return c_ == '/' || (special() && c_ == '\\'); }
  bool ends_authority() const {
    return c_ == kEof || c_ == '/' || c_ == '?' || c_ == '#' || (special() && c_ == '\\');
  }
  // Cancels the increment in run(), so the next state gets the same byte, or the end, again.
  void back() { --p_; }

  // Each returns a failure description, or nullptr to go on.
  const char* step() {
    switch (state_) {
      case State::scheme_start:
        return scheme_start();
      case State::scheme:
        return scheme();
      case State::no_scheme:
        return no_scheme();
      case State::special_relative_or_authority:
        return special_relative_or_authority();
      case State::path_or_authority:
        return path_or_authority();
      case State::relative:
        return relative();
      case State::relative_slash:
        return relative_slash();
      case State::special_authority_slashes:
        return special_authority_slashes();
      case State::special_authority_ignore_slashes:
        return special_authority_ignore_slashes();
      case State::authority:
        return authority();
      case State::host:
        return host();
      case State::port:
        return port();
      case State::file:
        return file();
      case State::file_slash:
        return file_slash();
      case State::file_host:
        return file_host();
      case State::path_start:
        return path_start();
      case State::path:
        return path();
      case State::opaque_path:
        return opaque_path();
      case State::query:
        return query();
      case State::fragment:
        return fragment();
    }
    return nullptr;
  }

  const char* scheme_start() {
    if (is_ascii_alpha(c_)) {
      buffer_ += ascii_lower(static_cast<char>(c_));
      state_ = State::scheme;
    } else {
      state_ = State::no_scheme;
      back();
    }
    return nullptr;
  }

  const char* scheme() {
    if (is_ascii_alpha(c_) || is_ascii_digit(c_) || c_ == '+' || c_ == '-' || c_ == '.') {
      buffer_ += ascii_lower(static_cast<char>(c_));
      return nullptr;
    }
    if (c_ == ':') {
      url_.scheme = std::move(buffer_);
      buffer_.clear();
      // "file" is tested first because it is special too and would match the branches below. With
      // an http base, "http:x" is relative to it; without one, "x" becomes the host.
      if (url_.scheme == "file") {
        state_ = State::file;
      } else if (special() && base_ && base_->scheme == url_.scheme) {
        state_ = State::special_relative_or_authority;
      } else if (special()) {
        state_ = State::special_authority_slashes;
      } else if (!remaining().empty() && remaining()[0] == '/') {
        state_ = State::path_or_authority;
        ++p_;
      } else {
        // An engaged value marks the path as opaque, and opaque_path() dereferences it.
        url_.opaque_path = "";
        state_ = State::opaque_path;
      }
      return nullptr;
    }
    // Not a scheme after all: start over as a relative reference.
    buffer_.clear();
    state_ = State::no_scheme;
    // The increment in run() turns this into 0, so "a/b", which looked like a scheme up to the
    // slash, is read again from its first byte.
    p_ = -1;
    return nullptr;
  }

  const char* no_scheme() {
    // A base with an opaque path has no segments to resolve against, so only a reference starting
    // with "#" can use it; even an empty one fails.
    if (!base_ || (base_->opaque_path && c_ != '#')) return "relative URL without a usable base";
    if (base_->opaque_path && c_ == '#') {
      url_.scheme = base_->scheme;
      url_.opaque_path = base_->opaque_path;
      url_.query = base_->query;
      url_.fragment = "";
      state_ = State::fragment;
    } else if (base_->scheme != "file") {
      state_ = State::relative;
      back();
    } else {
      state_ = State::file;
      back();
    }
    return nullptr;
  }

  const char* special_relative_or_authority() {
    if (c_ == '/' && !remaining().empty() && remaining()[0] == '/') {
      state_ = State::special_authority_ignore_slashes;
      ++p_;
    } else {
      state_ = State::relative;
      back();
    }
    return nullptr;
  }

  const char* path_or_authority() {
    if (c_ == '/') {
      state_ = State::authority;
    } else {
      state_ = State::path;
      back();
    }
    return nullptr;
  }

  // Needs a base. The states that call this are entered only after `base_` was found to be set.
  void take_base_authority() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  const char* relative() {
    // Set before is_slash(), which accepts a backslash only when the scheme is special.
    url_.scheme = base_->scheme;
    if (is_slash()) {
      state_ = State::relative_slash;
      return nullptr;
    }
    take_base_authority();
    url_.path = base_->path;
    url_.query = base_->query;
    if (c_ == '?') {
      url_.query = "";
      state_ = State::query;
    } else if (c_ == '#') {
      url_.fragment = "";
      state_ = State::fragment;
    } else if (c_ != kEof) {
      url_.query.reset();
      url_.shorten_path();
      state_ = State::path;
      back();
    }
    return nullptr;
  }

  const char* relative_slash() {
    if (special() && (c_ == '/' || c_ == '\\')) {
      state_ = State::special_authority_ignore_slashes;
    } else if (c_ == '/') {
      state_ = State::authority;
    } else {
      // A single slash, as in "/x", keeps the base's host but not its path, which stays empty
      // here.
      take_base_authority();
      state_ = State::path;
      back();
    }
    return nullptr;
  }

  const char* special_authority_slashes() {
    if (c_ == '/' && !remaining().empty() && remaining()[0] == '/') {
      ++p_;
    } else {
      back();
    }
    state_ = State::special_authority_ignore_slashes;
    return nullptr;
  }

  const char* special_authority_ignore_slashes() {
    if (c_ != '/' && c_ != '\\') {
      state_ = State::authority;
      back();
    }
    return nullptr;
  }

  const char* authority() {
    if (c_ == '@') {
      // Only the last "@" ends the userinfo; earlier ones are part of it.
      if (at_sign_seen_) buffer_ = "%40" + buffer_;
      at_sign_seen_ = true;
      std::size_t start = 0;
      // The first colon separates name from password. Once it has been seen, later pieces belong
      // wholly to the password, so `start` stays 0.
      if (!password_token_seen_) {
        std::size_t colon = buffer_.find(':');
        // Without a colon the count is npos and the view covers the whole buffer.
        std::string_view name = std::string_view(buffer_).substr(0, colon);
        append_percent_encoded(url_.username, name, EncodeSet::userinfo);
        if (colon == std::string::npos) {
          buffer_.clear();
          return nullptr;
        }
        password_token_seen_ = true;
        start = colon + 1;
      }
      append_percent_encoded(url_.password, std::string_view(buffer_).substr(start), EncodeSet::userinfo);
      buffer_.clear();
    } else if (ends_authority()) {
      if (at_sign_seen_ && buffer_.empty()) return "empty host";
      p_ -= static_cast<long>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::host;
    } else {
      buffer_ += static_cast<char>(c_);
    }
    return nullptr;
  }

  const char* set_host(bool then_port) {
    auto host = parse_host(buffer_, !special());
    if (!host) {
      // step() returns a bare pointer, so the text is kept in a member until run() copies it.
      failure_ = host.error();
      return failure_.c_str();
    }
    url_.host = std::move(*host);
    buffer_.clear();
    state_ = then_port ? State::port : State::path_start;
    return nullptr;
  }

  const char* host() {
    // Inside brackets a colon belongs to an IPv6 address: in "[::1]:80" only the last one starts
    // the port.
    if (c_ == ':' && !inside_brackets_) {
      if (buffer_.empty()) return "empty host";
      return set_host(true);
    }
    if (ends_authority()) {
      // Leaves the delimiter for path_start(), which must know whether a path, query or fragment
      // follows.
      back();
      if (special() && buffer_.empty()) return "empty host";
      return set_host(false);
    }
    if (c_ == '[') inside_brackets_ = true;
    if (c_ == ']') inside_brackets_ = false;
    buffer_ += static_cast<char>(c_);
    return nullptr;
  }

  const char* port() {
    if (is_ascii_digit(c_)) {
      buffer_ += static_cast<char>(c_);
      return nullptr;
    }
    if (!ends_authority()) return "invalid port number";
    if (!buffer_.empty()) {
      unsigned long value = 0;
      for (char d : buffer_) {
        value = value * 10 + static_cast<unsigned long>(d - '0');
        // Checked after every digit, so `value` cannot overflow however long the number is: it is
        // at most 65535 before each multiplication by ten.
        if (value > 65535) return "port number out of range";
      }
      auto port = static_cast<std::uint16_t>(value);
      if (default_port(url_.scheme) == port) {
        url_.port.reset();
      } else {
        url_.port = port;
      }
      buffer_.clear();
    }
    state_ = State::path_start;
    back();
    return nullptr;
  }

  const char* file() {
    // Needed when no_scheme() led here, as the reference then had no scheme of its own.
    url_.scheme = "file";
    url_.host = "";
    if (c_ == '/' || c_ == '\\') {
      state_ = State::file_slash;
      return nullptr;
    }
    if (base_ && base_->scheme == "file") {
      url_.host = base_->host;
      url_.path = base_->path;
      url_.query = base_->query;
      if (c_ == '?') {
        url_.query = "";
        state_ = State::query;
        return nullptr;
      }
      if (c_ == '#') {
        url_.fragment = "";
        state_ = State::fragment;
        return nullptr;
      }
      if (c_ != kEof) {
        url_.query.reset();
        if (!starts_with_windows_drive_letter(rest())) {
          url_.shorten_path();
        } else {
          url_.path.clear();
        }
        state_ = State::path;
        back();
      }
      return nullptr;
    }
    state_ = State::path;
    back();
    return nullptr;
  }

  const char* file_slash() {
    if (c_ == '/' || c_ == '\\') {
      state_ = State::file_host;
      return nullptr;
    }
    if (base_ && base_->scheme == "file") {
      url_.host = base_->host;
      if (!starts_with_windows_drive_letter(rest()) && !base_->path.empty() &&
          is_normalized_windows_drive_letter(base_->path[0])) {
        url_.path.push_back(base_->path[0]);
      }
    }
    state_ = State::path;
    back();
    return nullptr;
  }

  const char* file_host() {
    if (c_ == kEof || c_ == '/' || c_ == '\\' || c_ == '?' || c_ == '#') {
      back();
      if (is_windows_drive_letter(buffer_)) {
        // "file://C:/x": the drive letter is the first path segment, and the
        // buffer carries it into the path state.
        state_ = State::path;
      } else if (buffer_.empty()) {
        url_.host = "";
        state_ = State::path_start;
      } else {
        auto host = parse_host(buffer_, !special());
        if (!host) {
          failure_ = host.error();
          return failure_.c_str();
        }
        url_.host = *host == "localhost" ? std::string() : std::move(*host);
        buffer_.clear();
        state_ = State::path_start;
      }
      return nullptr;
    }
    buffer_ += static_cast<char>(c_);
    return nullptr;
  }

  const char* path_start() {
    if (special()) {
      state_ = State::path;
      if (c_ != '/' && c_ != '\\') back();
    } else if (c_ == '?') {
      url_.query = "";
      state_ = State::query;
    } else if (c_ == '#') {
      url_.fragment = "";
      state_ = State::fragment;
    } else if (c_ != kEof) {
      state_ = State::path;
      if (c_ != '/') back();
    }
    return nullptr;
  }

  const char* path() {
    if (c_ == kEof || is_slash() || c_ == '?' || c_ == '#') {
      if (is_double_dot_segment(buffer_)) {
        url_.shorten_path();
        // A dot segment at the end leaves a directory, so "/a/b/.." becomes "/a/" through an empty
        // segment. In "/a/../b" the slash means that another segment follows, and the result is
        // "/b".
        if (!is_slash()) url_.path.emplace_back();
      } else if (is_single_dot_segment(buffer_) && !is_slash()) {
        url_.path.emplace_back();
      } else if (!is_single_dot_segment(buffer_)) {
        if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
        url_.path.push_back(buffer_);
      }
      buffer_.clear();
      if (c_ == '?') {
        url_.query = "";
        state_ = State::query;
      } else if (c_ == '#') {
        url_.fragment = "";
        state_ = State::fragment;
      }
      return nullptr;
    }
    append_percent_encoded(buffer_, current_byte(), EncodeSet::path);
    return nullptr;
  }

  const char* opaque_path() {
    if (c_ == '?') {
      url_.query = "";
      state_ = State::query;
    } else if (c_ == '#') {
      url_.fragment = "";
      state_ = State::fragment;
    } else if (c_ == ' ' && (remaining().starts_with('?') || remaining().starts_with('#'))) {
      // A space right before the query or fragment would be lost as trailing
      // space once the path is read back without them.
      *url_.opaque_path += "%20";
    } else if (c_ != kEof) {
      append_percent_encoded(*url_.opaque_path, current_byte(), EncodeSet::c0_control);
    }
    return nullptr;
  }

  const char* query() {
    if (c_ == kEof || c_ == '#') {
      // The raw query is collected first and encoded once, with a set that depends on the scheme.
      // Each move into this state sets `query` to "" beforehand, so the dereference is valid.
      append_percent_encoded(*url_.query, buffer_, special() ? EncodeSet::special_query : EncodeSet::query);
      buffer_.clear();
      if (c_ == '#') {
        url_.fragment = "";
        state_ = State::fragment;
      }
    } else {
      buffer_ += static_cast<char>(c_);
    }
    return nullptr;
  }

  const char* fragment() {
    // Every state that moves here engages `fragment` first. A further "#" is ordinary data, and
    // the end needs no work because bytes are stored as they come.
    if (c_ != kEof) append_percent_encoded(*url_.fragment, current_byte(), EncodeSet::fragment);
    return nullptr;
  }

  // Call this only when `c_` is not kEof; at the end the view would be empty.
  std::string_view current_byte() const {
    return std::string_view(input_).substr(static_cast<std::size_t>(p_), 1);
  }

  std::string input_;
  std::optional<Record> base_;
  Record url_;
  State state_ = State::scheme_start;
  // The token being collected. A state normally clears it once the token is stored; file_host()
  // leaves a drive letter in it on purpose for path().
  std::string buffer_;
  std::string failure_;
  // Signed, because stepping back from the first byte, or restarting in scheme(), sets it to -1
  // until the next increment.
  long p_ = 0;
  int c_ = kEof;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

// Appended in two steps: g++ 12 at -O2 reports a false -Wrestrict overlap
// inside `":" + std::to_string(port)`.
void append_port(std::string& out, std::uint16_t port) {
  out += ':';
  out += std::to_string(port);
}

}  // namespace

bool Url::special() const { return is_special_scheme(scheme); }

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) append_port(out, *port);
  } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    // Without the "/." a path starting with an empty segment would read back
    // as an authority.
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob address made by a page carries that page's address as its path.
    auto inner = parse_url(path);
    // Nesting stops after one level, since a blob inside a blob is not among the accepted schemes.
    if (inner && (inner->scheme == "http" || inner->scheme == "https" || inner->scheme == "file"))
      return inner->origin();
    return "null";
  }
  // The standard leaves file origins to the implementation; the web view
  // gives every file URL the one origin "file://", and so do we, so that a
  // file page's own location.origin reads the same here.
  if (scheme == "file") return "file://";
  if (!special() || !host) return "null";
  std::string out = scheme + "://" + *host;
  if (port) append_port(out, *port);
  return out;
}

std::optional<std::uint16_t> Url::port_or_default() const {
  if (port) return port;
  return default_port(scheme);
}

// The parser uses this to drop a redundant port and port_or_default() to restore it, so both must
// share one table. "file" is special but has no port.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::string url_parser_input(std::string_view input) { return preprocess(input); }

Result<Url> parse_url_checked(std::string_view input, const Url* base) {
  return Parser(preprocess(input), base).run();
}

// For callers that need only success or failure: the error text is dropped.
std::optional<Url> parse_url(std::string_view input, const Url* base) {
  auto url = parse_url_checked(input, base);
  if (!url) return std::nullopt;
  return std::move(*url);
}

}  // namespace yarvo
