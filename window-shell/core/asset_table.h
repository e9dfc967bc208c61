#pragma once

// The program's own files, Brotli-compressed, as the configuration embeds
// them; served to local pages on the asset scheme.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace yarvo::shell {

struct AssetEntry {
  std::string_view path;  // "/splash.html"
  std::string_view mime;  // "text/html"
  std::span<const std::uint8_t> compressed;
  std::size_t size = 0;  // bytes after decompression
};

// The entry whose path is exactly `path`; "/" stands for "/index.html".
const AssetEntry* find_asset(std::span<const AssetEntry> table, std::string_view path);

// The asset's bytes; an error when the data is not Brotli or not of the
// promised size.
Result<std::vector<std::uint8_t>> decompress_asset(const AssetEntry& entry);

}  // namespace yarvo::shell
