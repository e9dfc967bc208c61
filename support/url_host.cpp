/*
 * Turns the host text of a URL into its serialised form or an error. parse_host picks the path: a
 * leading bracket leads to the IPv6 parser and serialiser, an opaque host is checked and
 * percent-encoded, and anything else is percent-decoded, checked as UTF-8, mapped to ASCII and
 * screened for forbidden characters. Only the mapped name is tested for a numeric last label,
 * which sends it on to the IPv4 parser. The one piece of shared state is the ICU object, opened on
 * first use.
 */
#include "support/url_host.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "support/text.h"
#include "support/url_encoding.h"

namespace yarvo::url_detail {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that is_ascii_hex_digit has accepted; any other falls through to the last
// line and gives a meaningless number.
int hex_digit_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool is_forbidden_host_code_point(unsigned char c) {
  // The length is spelled out because the list begins with a NUL, where a plain C string would
  // end.
  static constexpr std::string_view kForbidden("\0\t\n\r #/:<>?@[\\]^|", 17);
  return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// Adds the other control characters and "%". A "%" that is left after percent_decode, from "%25"
// or an incomplete escape, therefore makes a domain fail.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Keeps empty parts: "1.2." gives "1", "2" and "", and empty text gives one empty part. The result
// is therefore never empty, which the callers' use of parts.back() relies on. The parts are views
// into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// ---- IPv4 ---------------------------------------------------------------

// One dotted part: decimal, "0x" hex or "0" octal. Values are capped just
// above 2^32 so that long inputs cannot overflow; anything that large fails
// the range checks anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // A bare "0x" leaves no digits and counts as 0, while a lone "0" stays decimal. "010" is octal
  // and gives 8; "08" is refused, since 8 is not below the radix.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  constexpr std::uint64_t kCap = (std::uint64_t{1} << 32) + 1;
  std::uint64_t value = 0;
  for (char c : input) {
    int digit;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = hex_digit_value(c);
    } else if (radix != 16 && is_ascii_digit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = std::min(kCap, value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit));
  }
  return value;
}

// A domain whose last label (ignoring one trailing dot) is numeric must be
// an IPv4 address, so "1.2.3.4.5" fails instead of becoming a name.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split(domain, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // All-digit labels count as numeric even where parse_ipv4_number refuses them, so "1.08" goes on
  // to parse_ipv4 and fails there instead of passing as a name. The call below adds the hex forms,
  // such as "0x7f".
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view input) {
  auto parts = split(input, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return Err{"invalid IPv4 address: too many parts"};
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return Err{"invalid IPv4 address: non-numeric part"};
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return Err{"invalid IPv4 address: part out of range"};
  }
  // The last number fills all the bytes the missing parts leave.
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  // With two numbers the last must be below 2^24, with four below 2^8. A value held at the cap of
  // 2^32 + 1 fails even when it stands alone, where the limit is 2^32.
  if (numbers.back() >= limit) return Err{"invalid IPv4 address: part out of range"};
  std::uint64_t address = numbers.back();
  // For "127.1" this adds 127 << 24 to 1, giving 2130706433, whose bytes are 127, 0, 0 and 1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

// ---- IPv6 ---------------------------------------------------------------

using Ipv6Address = std::array<std::uint16_t, 8>;

// Fills the eight pieces from left to right out of the text between the brackets. `piece` is the
// next slot to fill, and `compress` is the slot just after a "::", kept so that the pieces behind
// it can be moved to the end once their number is known.
Result<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  const char* failure = "invalid IPv6 address";
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Reading past the end gives NUL, so looking ahead needs no bounds check of its own.
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  auto at_end = [&] { return p >= input.size(); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return Err{failure};
    p += 2;
    compress = ++piece;
  }
  while (!at_end()) {
    if (piece == 8) return Err{failure};
    // The ":" after a piece has already been consumed below, so another one here makes a "::". It
    // takes up one slot and so stands for at least one zero piece; a second "::" would be
    // ambiguous and is refused.
    if (at(p) == ':') {
      if (compress) return Err{failure};
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && !at_end() && is_ascii_hex_digit(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.' && !at_end()) {
      // An IPv4 address in the last two pieces ("::ffff:1.2.3.4").
      if (length == 0) return Err{failure};
      // The digits just read as hex belong to a decimal number, so go back and read them again.
      p -= length;
      // The IPv4 part fills two slots and can start no later than slot 6.
      if (piece > 6) return Err{failure};
      int numbers_seen = 0;
      while (!at_end()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return Err{failure};
          }
        }
        if (at_end() || !is_ascii_digit(at(p))) return Err{failure};
        while (!at_end() && is_ascii_digit(at(p))) {
          unsigned number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            // A digit after a leading zero, as in "01", is refused: unlike parse_ipv4, this form
            // has no octal.
            return Err{failure};
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return Err{failure};
          ++p;
        }
        // Two numbers share a piece: 1 and then 2 give 1 * 0x100 + 2 = 0x0102. This relies on the
        // slot still being zero when the first number arrives.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return Err{failure};
      break;
    }
    if (!at_end() && at(p) == ':') {
      ++p;
      // A single ":" at the end is an error, while "1::" gets past this test because its second
      // ":" is still unread.
      if (at_end()) return Err{failure};
    } else if (!at_end()) {
      return Err{failure};
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces after "::" to the end, last one first so that none is overwritten. "1::2:3"
    // has filled slots 0, 2 and 3 with `compress` at 2, so two swaps take slot 3 to 7 and slot 2
    // to 6, leaving zeros between.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return Err{failure};
  }
  return address;
}

std::string serialise_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces becomes "::".
  std::optional<std::size_t> compress;
  // Starting at 1 with a strict comparison below leaves a lone zero piece written as "0" and keeps
  // the earlier of two equal runs.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (compress && i == *compress) {
      // The piece before the run has already written its ":", so one more completes the "::"; only
      // a run at the very start needs both. The loop's own ++i then steps past the last zero of
      // the run.
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    std::string piece;
    // Digits are inserted from the lowest up, and the end is tested only after one is written, so
    // 0 gives "0" and no leading zeros appear.
    for (unsigned v = address[i];; v >>= 4) {
      piece.insert(piece.begin(), kHex[v & 0xF]);
      if (v < 16) break;
    }
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- Domains ------------------------------------------------------------

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// UTS #46 as the URL Standard asks for it: nontransitional, CheckBidi and
// CheckJoiners on, no STD3 rules. ICU's object is immutable, so one serves
// every thread.
const UIDNA* uts46() {
  // The static is initialised once, with concurrent first callers waiting for it. A failed open is
  // kept as null, so later non-ASCII domains are refused as well.
  static const std::unique_ptr<UIDNA, decltype(&uidna_close)> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened =
        uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
    if (U_FAILURE(status)) opened = nullptr;
    return std::unique_ptr<UIDNA, decltype(&uidna_close)>(opened, &uidna_close);
  }();
  return idna.get();
}

// The hyphen checks and the DNS length checks are off for URLs, and ICU has no
// options for them: their errors are dropped.
constexpr std::uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                             UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                             UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// Names the first matching reason in table order when several bits are set; bits outside the table
// get the general text.
std::string idna_failure(std::uint32_t errors) {
  static constexpr struct {
    std::uint32_t bit;
    const char* text;
  } kReasons[] = {
      {UIDNA_ERROR_DISALLOWED, "disallowed code point"},
      {UIDNA_ERROR_PUNYCODE, "invalid Punycode"},
      {UIDNA_ERROR_INVALID_ACE_LABEL, "invalid A-label"},
      {UIDNA_ERROR_LABEL_HAS_DOT, "label holds a full stop"},
      {UIDNA_ERROR_LEADING_COMBINING_MARK, "label starts with a combining mark"},
      {UIDNA_ERROR_BIDI, "mixed text directions"},
      {UIDNA_ERROR_CONTEXTJ, "joiner out of context"},
  };
  for (const auto& reason : kReasons) {
    if (errors & reason.bit) return std::string("invalid international domain name: ") + reason.text;
  }
  return "invalid international domain name";
}

// A domain made only of ASCII is only lower-cased, even where a label looks
// like Punycode ("xn--a"); any other goes through UTS #46 ToASCII whole.
Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string out;
  if (is_ascii(domain)) {
    out.assign(domain);
    for (char& c : out) c = ascii_lower(c);
  } else {
    const UIDNA* idna = uts46();
    if (!idna) return Err{"invalid international domain name: no IDNA data"};
    // ICU counts in int32_t, and the output may be longer than the input.
    if (domain.size() > std::size_t{INT32_MAX} / 4) return Err{"invalid international domain name: too long"};
    // The cast fits after the check above, and so does the size of `out`: a quarter of INT32_MAX,
    // doubled, plus 16 is still in range.
    const auto length = static_cast<std::int32_t>(domain.size());
    // Punycode seldom grows a name by more than this; a longer one is asked
    // for again with the size ICU reports.
    out.resize(domain.size() * 2 + 16);
    for (int attempt = 0; attempt < 2; ++attempt) {
      // Both are set afresh for each attempt, because an ICU function does nothing when handed a
      // status that already holds a failure.
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      UErrorCode status = U_ZERO_ERROR;
      std::int32_t written = uidna_nameToASCII_UTF8(idna, domain.data(), length, out.data(),
                                                    static_cast<std::int32_t>(out.size()), &info, &status);
      // A second overflow is not retried and counts as a failure below.
      if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
        out.resize(static_cast<std::size_t>(written));
        continue;
      }
      if (U_FAILURE(status)) return Err{"invalid international domain name"};
      // ICU reports faults in the name itself through info.errors while `status` remains a
      // success, so both need testing.
      if (info.errors & ~kIgnoredIdnaErrors) return Err{idna_failure(info.errors)};
      out.resize(static_cast<std::size_t>(written));
      break;
    }
  }
  // Covers empty input and also names whose characters all map to nothing, such as a lone soft
  // hyphen.
  if (out.empty()) return Err{"empty host"};
  return out;
}

// Nothing is decoded or lower-cased here. "%" is neither forbidden nor in the c0_control set, so
// existing escapes stay as they are, and empty input gives an empty host rather than an error.
Result<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return Err{"invalid host character"};
  }
  std::string out;
  append_percent_encoded(out, input, EncodeSet::c0_control);
  return out;
}

}  // namespace

Result<std::string> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return Err{"invalid IPv6 address: no closing bracket"};
    Ipv6Address address = YARVO_TRY(parse_ipv6(input.substr(1, input.size() - 2)));
    return serialise_ipv6(address);
  }
  if (opaque) return parse_opaque_host(input);

  std::string domain = percent_decode(input);
  // Bytes that are not UTF-8 would decode to U+FFFD, which IDNA refuses.
  if (!is_valid_utf8(domain)) return Err{"invalid international domain name: not UTF-8"};
  std::string ascii = YARVO_TRY(domain_to_ascii(domain));
  // Checked after decoding and mapping, so that characters produced by either step are caught too:
  // "a%2Fb" has become "a/b" by now and fails.
  for (char c : ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return Err{"invalid domain character"};
  }
  // Testing the mapped name means that full-width digits, which UTS #46 turns into ASCII ones, are
  // also read as an IPv4 address.
  if (ends_in_a_number(ascii)) return parse_ipv4(ascii);
  return ascii;
}

}  // namespace yarvo::url_detail
