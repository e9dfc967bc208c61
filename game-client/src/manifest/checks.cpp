/*
 * Decides whether a decoded manifest may be acted on, and turns its file entries into lists of
 * downloads. validate_manifest checks the plain fields, runs plan_file on every listed file and
 * then select_packs from every pack, and stops at the first fault. plan_file resolves each address
 * against the manifest's own and passes it through check_download_address, so planning a file
 * again repeats the same checks. Two further functions count a plan's bytes, in total and already
 * in staging. No state is kept between calls, and the file system is only read.
 */
#include "game-client/src/manifest/checks.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "support/text.h"
#include "support/url_encoding.h"

namespace yarvo::game {
namespace {

// Windows reserves these names whatever the extension, so only the text before the first dot
// counts: "nul.txt" gives the stem "NUL" and is refused. Without a dot, find returns npos and the
// stem is the whole segment.
bool is_reserved_device_name(std::string_view segment) {
  std::string stem(segment.substr(0, segment.find('.')));
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  // The stem must be exactly four characters: "COM1" and "lpt0.log" match, "COM10" and "COMX" do
  // not.
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' &&
         stem[3] <= '9';
}

bool is_safe_segment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  if (is_reserved_device_name(segment)) return false;
  // Windows drops spaces and dots at the end of a name, so "a." and "a" would become the same file
  // there.
  if (segment.back() == ' ' || segment.back() == '.') return false;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    const auto byte = static_cast<unsigned char>(segment[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < segment.size()) {
      const auto next = static_cast<unsigned char>(segment[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
    // Windows treats the backslash as a separator and gives the colon a meaning of its own. "/" is
    // not in the set because the caller has already split the path at it.
    if (std::string_view("\"*:<>?\\|").find(static_cast<char>(byte)) != std::string_view::npos) return false;
  }
  return true;
}

bool is_version_text(std::string_view version) {
  if (version.empty() || version.size() > 64) return false;
  return std::all_of(version.begin(), version.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
  });
}

// Capitals are refused, so two pack names cannot differ by case alone.
bool is_pack_name(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

GameError invalid(std::string message) { return game_error("manifest-invalid", std::move(message)); }

// The two characters after each "%" are lower-cased, so "%2F" and "%2f" both match. A "%" at the
// very end yields an empty code, which matches neither.
bool has_encoded_separator(std::string_view path) {
  for (std::size_t at = path.find('%'); at != std::string_view::npos; at = path.find('%', at + 1)) {
    const std::string code = ascii_lower(path.substr(at + 1, 2));
    if (code == "2f" || code == "5c") return true;
  }
  return false;
}

// Only segments with a "%" are decoded, so ".%2e" is caught here while a literal ".." is left to
// the parser and the caller. After the last segment start becomes size + 1, which ends the loop.
bool has_encoded_dot_segment(std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, slash - start);
    if (segment.find('%') != std::string_view::npos) {
      const std::string decoded = url_detail::percent_decode(segment);
      if (decoded == "." || decoded == "..") return true;
    }
    start = slash + 1;
  }
  return false;
}

// The parser resolves dot segments, "%2E" ones too, but a server decodes
// the path before it maps it, and one behind a proxy that decoded it already
// decodes it twice: an encoded "/" or "\" or a segment that decodes to ".."
// would then climb out of the download folder. So the path is looked at as
// written and once decoded. A "%2E" inside a name (v1%2E2) is only a dot.
bool may_climb_when_decoded(std::string_view path) {
  // The second look finds double encoding: "%252e%252e/x" passes the first one, becomes "%2e%2e/x"
  // once decoded, and its first segment then decodes to "..".
  if (has_encoded_separator(path) || has_encoded_dot_segment(path)) return true;
  const std::string once = url_detail::percent_decode(path);
  return has_encoded_separator(once) || has_encoded_dot_segment(once);
}

}  // namespace

// Lower case matters here because check_download_address lower-cases the address's host but not
// the entries. An empty list goes through the loop once and gives no hosts, which leaves every
// https address refused.
std::vector<std::string> parse_host_list(std::string_view list) {
  std::vector<std::string> hosts;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string_view entry = trim_unicode(list.substr(start, comma - start));
    if (!entry.empty()) hosts.push_back(ascii_lower(entry));
    start = comma + 1;
  }
  return hosts;
}

// The path is cut at each "/" and every piece must pass is_safe_segment. That also refuses "a//b",
// whose middle segment is empty, and "a/../b".
bool is_safe_relative_path(std::string_view path) {
  if (path.empty() || path.size() > 240) return false;
  if (path.front() == '/' || path.back() == '/') return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment =
        path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (!is_safe_segment(segment)) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Loopback http skips only the first block. The credential, fragment and path rules below apply to
// it as well. A missing host becomes "", which matches no entry made by parse_host_list.
GameResult<Unit> check_download_address(const AddressPolicy& policy, const Url& address) {
  const std::string host = ascii_lower(address.host.value_or(""));
  const bool loopback_http =
      policy.allow_loopback_http && address.scheme == "http" && (host == "127.0.0.1" || host == "localhost");
  if (!loopback_http) {
    const bool plain_https = address.scheme == "https" && (!address.port || *address.port == 443);
    if (!plain_https) {
      return Err{game_error("url-refused", "only plain https addresses are allowed: " + address.href())};
    }
    // The dot in front of the entry keeps the match on a label boundary: for "a.example",
    // "cdn.a.example" is accepted and "nota.example" is not.
    const bool listed = std::any_of(policy.hosts.begin(), policy.hosts.end(), [&](const std::string& entry) {
      return host == entry || (host.size() > entry.size() && host.ends_with("." + entry));
    });
    if (!listed) return Err{game_error("url-refused", "host not allowed: " + host)};
  }
  if (!address.username.empty() || !address.password.empty() || address.fragment) {
    return Err{game_error("url-refused", "an address may not carry credentials or a fragment")};
  }
  const bool prefixed =
      std::any_of(policy.path_prefixes.begin(), policy.path_prefixes.end(),
                  [&](const std::string& prefix) { return address.path.starts_with(prefix); });
  // A prefix only proves how the path begins, so a path that climbs out again further on has to be
  // refused separately.
  if (!prefixed || address.path.find("/../") != std::string::npos || may_climb_when_decoded(address.path)) {
    return Err{game_error("url-refused", "path not allowed: " + address.path)};
  }
  return Unit{};
}

// Gives the file's downloads in join order. A file with a single "url" is treated as one part with
// the file's own size and hash, so both forms share the loop below.
GameResult<std::vector<PlannedPart>> plan_file(const FileEntry& file, const Url& manifest_address,
                                               const AddressPolicy& policy) {
  const std::string& path = file.path;
  if (!is_safe_relative_path(path)) return Err{invalid("unsafe file path: " + path)};
  if (!is_sha256_text(file.sha256)) return Err{invalid("bad sha256 for " + path)};

  std::vector<PartEntry> single;
  const std::vector<PartEntry>* parts = nullptr;
  // An empty "parts" list does not count as parts, yet it still counts as given: "url" next to
  // "parts": [] is refused, as are both together or neither.
  const bool has_parts = file.parts && !file.parts->empty();
  if (!file.url && has_parts) {
    parts = &*file.parts;
  } else if (file.url && !file.parts) {
    single.push_back(PartEntry{*file.url, file.size, file.sha256});
    parts = &single;
  } else {
    return Err{invalid(path + ": give either url or parts")};
  }

  std::vector<PlannedPart> planned;
  std::uint64_t total = 0;
  for (const PartEntry& part : *parts) {
    if (!is_sha256_text(part.sha256)) return Err{invalid("bad sha256 in a part of " + path)};
    // A part's url may be relative to the manifest, so the host and path rules can only be applied
    // to the resolved address.
    const Result<Url> resolved = parse_url_checked(part.url, &manifest_address);
    if (!resolved) return Err{invalid("bad url " + part.url + ": " + resolved.error())};
    YARVO_TRY(check_download_address(policy, *resolved));
    // Tested before adding, because a sum that wrapped round could happen to equal the stated file
    // size.
    if (total > UINT64_MAX - part.size) return Err{invalid("size overflow")};
    total += part.size;
    planned.push_back(PlannedPart{resolved->href(), part.size, part.sha256});
  }
  if (total != file.size) {
    return Err{invalid(path + ": parts add up to " + std::to_string(total) + " bytes, the file says " +
                       std::to_string(file.size))};
  }
  // With one part, the part is the whole file, so the hashes must be equal. With several, the
  // file's hash says nothing about a single part's.
  if (planned.size() == 1 && planned.front().sha256 != file.sha256) {
    return Err{invalid(path + ": single part and file disagree on sha256")};
  }
  return planned;
}

// Walks the requirements depth first and appends a pack only after everything it requires. If a
// requires b and c, and b requires c, the result is c, b, a.
GameResult<std::vector<std::string>> select_packs(const Manifest& manifest, const std::string& name) {
  std::vector<std::string> result;
  std::set<std::string> in_result;
  // The chain of packs from `name` down to the current one. Meeting a pack that is still in it
  // means a cycle: a requires b requires a finds a again in [a, b].
  std::vector<std::string> visiting;

  // Recursion depth is bounded by the number of packs, each visited once.
  auto visit = [&](auto& self, const std::string& pack_name) -> GameResult<Unit> {
    if (in_result.contains(pack_name)) return Unit{};
    if (std::find(visiting.begin(), visiting.end(), pack_name) != visiting.end()) {
      return Err{invalid("pack requirement cycle at " + pack_name)};
    }
    const auto pack = manifest.packs.find(pack_name);
    if (pack == manifest.packs.end()) return Err{game_error("pack-unknown", "no such pack: " + pack_name)};
    visiting.push_back(pack_name);
    for (const std::string& required : pack->second.requirements) {
      YARVO_TRY(self(self, required));
    }
    visiting.pop_back();
    in_result.insert(pack_name);
    result.push_back(pack_name);
    return Unit{};
  };
  YARVO_TRY(visit(visit, name));
  return result;
}

GameResult<Unit> validate_manifest(const Manifest& manifest, const Url& manifest_address,
                                   const AddressPolicy& policy, std::size_t max_files) {
  if (manifest.schema != 1 || manifest.product != "yarvo-battle") {
    return Err{invalid("unsupported manifest (schema " + std::to_string(manifest.schema) + ", product " +
                       manifest.product + ")")};
  }
  if (!is_version_text(manifest.version)) return Err{invalid("bad version")};
  if (manifest.executable.linux && !is_safe_relative_path(*manifest.executable.linux)) {
    return Err{invalid("unsafe executable path: " + *manifest.executable.linux)};
  }
  std::size_t file_count = 0;
  for (const auto& [name, pack] : manifest.packs) {
    if (!is_pack_name(name)) return Err{invalid("bad pack name: " + name)};
    for (const std::string& required : pack.requirements) {
      // Caught here, the fault can name both packs. Longer cycles are left to the select_packs
      // pass below.
      if (required == name || !manifest.packs.contains(required)) {
        std::string message = "pack " + name;
        message += " requires unknown or itself: ";
        message += required;
        return Err{invalid(std::move(message))};
      }
    }
    for (const FileEntry& file : pack.files) {
      // Counted over all packs and before the file is planned, so exactly max_files files pass and
      // the next one fails without further work.
      if (++file_count > max_files) return Err{invalid("too many files")};
      // The planned parts are dropped; only a fault matters here.
      YARVO_TRY(plan_file(file, manifest_address, policy));
    }
  }
  // Started from each pack in turn, because a cycle may be out of reach from the other packs. It
  // comes last, when every requirement is known to name an existing pack.
  for (const auto& entry : manifest.packs) {
    YARVO_TRY(select_packs(manifest, entry.first));
  }
  return Unit{};
}

// Parts with the same hash are counted each time they occur, here and in plan_present_bytes, so
// the two figures can be compared.
std::uint64_t plan_total_bytes(const Plan& plan) {
  std::uint64_t total = 0;
  for (const PlannedFile& file : plan) {
    for (const PlannedPart& part : file.parts) total += part.size;
  }
  return total;
}

std::uint64_t plan_present_bytes(const std::filesystem::path& staging_folder, const Plan& plan) {
  std::uint64_t present = 0;
  for (const PlannedFile& file : plan) {
    for (const PlannedPart& part : file.parts) {
      std::error_code error;
      // A part with its ".ok" file counts in full, and the continue keeps a ".part" file beside it
      // from being added as well.
      if (std::filesystem::exists(staging_folder / (part.sha256 + ".ok"), error)) {
        present += part.size;
        continue;
      }
      // With the error_code overload a missing file sets `error` instead of throwing, and the part
      // then adds nothing.
      const auto length = std::filesystem::file_size(staging_folder / (part.sha256 + ".part"), error);
      // Capped at the part's size: a 120-byte ".part" file for a 100-byte part counts as 100.
      if (!error) present += std::min<std::uint64_t>(length, part.size);
    }
  }
  return present;
}

std::string hex_lower(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

// Capitals are refused, which lets hashes be compared as plain strings, also with the output of
// hex_lower.
bool is_sha256_text(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace yarvo::game
