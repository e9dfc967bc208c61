#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game-client/src/manifest/strict_json.h"
#include "support/result.h"

namespace yarvo::game {

// The game manifest as read from its JSON document; the meaning rules are
// checked separately by validate_manifest.
struct Executables {
  std::optional<std::string> windows;
  std::optional<std::string> linux;  // relative to the install folder
  std::optional<std::string> macos;
  friend bool operator==(const Executables&, const Executables&) = default;
};

struct PartEntry {
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;
  friend bool operator==(const PartEntry&, const PartEntry&) = default;
};

struct FileEntry {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
  bool exec = false;
  std::optional<std::string> url;
  std::optional<std::vector<PartEntry>> parts;
  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

struct Pack {
  std::vector<std::string> requirements;  // the document's "requires"
  bool planned = false;
  std::vector<FileEntry> files;
  friend bool operator==(const Pack&, const Pack&) = default;
};

struct Manifest {
  std::uint32_t schema = 0;
  std::string product;
  std::string version;
  Executables executable;
  std::map<std::string, Pack> packs;  // ordered by the names' bytes
};

// Reads a manifest document; the fault names what is wrong and where.
Result<Manifest, JsonFault> read_manifest(std::string_view document);

}  // namespace yarvo::game
