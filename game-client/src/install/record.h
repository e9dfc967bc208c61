#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game-client/src/error.h"

namespace yarvo::game {

// "installed.json" in the game folder: what is installed, from which packs,
// and the size and digest of every file verified and placed.
struct RecFile {
  std::uint64_t size = 0;
  std::string sha256;
  friend bool operator==(const RecFile&, const RecFile&) = default;
};

struct Record {
  std::uint32_t schema = 1;
  std::string product = "yarvo-battle";
  std::string version;
  std::optional<std::string> executable;
  std::vector<std::string> packs;
  std::map<std::string, RecFile> files;  // ordered by the paths' bytes
  std::uint64_t installed_at = 0;
  friend bool operator==(const Record&, const Record&) = default;
};

inline constexpr std::string_view kRecordFileName = "installed.json";

// The record's text (strict rules; the array form accepted), or none when it
// is faulty or not ours.
std::optional<Record> parse_install_record(std::string_view text);

// The record in its pretty layout, byte for byte as it is written to disk.
std::string format_install_record(const Record& record);

// Never fails: a missing, unreadable or faulty record is none.
std::optional<Record> read_install_record(const std::filesystem::path& game_folder);

// Writes "installed.json.tmp", flushes it and renames it over the record, so
// readers see the old or the new record and never a partial one.
GameResult<Unit> write_install_record(const std::filesystem::path& game_folder, const Record& record);

}  // namespace yarvo::game
