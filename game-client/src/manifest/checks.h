#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game-client/src/error.h"
#include "game-client/src/manifest/manifest.h"
#include "support/url.h"

namespace yarvo::game {

// Where the game client may download from.
struct AddressPolicy {
  std::vector<std::string> hosts;          // lower case; a host matches an entry or "<sub>.<entry>"
  std::vector<std::string> path_prefixes;  // the path must begin with one
  // Lets plain http to 127.0.0.1 and localhost past the scheme, port and
  // host rules; false in the shell, true for loopback test servers.
  bool allow_loopback_http = false;
};

// The build's download host list ("a.example, B.example") as policy hosts:
// trimmed, lower-cased, empty entries dropped.
std::vector<std::string> parse_host_list(std::string_view list);

// One download of a planned file.
struct PlannedPart {
  std::string url;  // absolute, in the parser's normal form
  std::uint64_t size = 0;
  std::string sha256;
  friend bool operator==(const PlannedPart&, const PlannedPart&) = default;
};

struct PlannedFile {
  FileEntry file;
  std::vector<PlannedPart> parts;  // in join order
};

using Plan = std::vector<PlannedFile>;

// A relative path that stays inside its folder on every platform.
bool is_safe_relative_path(std::string_view path);

GameResult<Unit> check_download_address(const AddressPolicy& policy, const Url& address);

// The most files a manifest may list, over all its packs.
inline constexpr std::size_t kMaxManifestFiles = 200'000;

// The checks run on every manifest before anything is written. Tests pass a
// smaller `max_files` to reach the limit without building a manifest that
// large.
GameResult<Unit> validate_manifest(const Manifest& manifest, const Url& manifest_address,
                                   const AddressPolicy& policy, std::size_t max_files = kMaxManifestFiles);

GameResult<std::vector<PlannedPart>> plan_file(const FileEntry& file, const Url& manifest_address,
                                               const AddressPolicy& policy);

// The packs to install for `name`, every pack after the packs it requires.
GameResult<std::vector<std::string>> select_packs(const Manifest& manifest, const std::string& name);

std::uint64_t plan_total_bytes(const Plan& plan);

// Bytes of the plan already in the staging folder ("<sha256>.ok" counts in
// full, "<sha256>.part" up to the part's size).
std::uint64_t plan_present_bytes(const std::filesystem::path& staging_folder, const Plan& plan);

std::string hex_lower(std::span<const unsigned char> bytes);

// 64 characters of 0-9 and a-f.
bool is_sha256_text(std::string_view text);

}  // namespace yarvo::game
