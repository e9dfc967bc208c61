#pragma once

// The files the shell serves to its own local pages (the splash page, its
// mark and font, the placeholder start page), compiled in Brotli-compressed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/result.h"

namespace yarvo::config {

struct EmbeddedAsset {
  std::string_view path;                     // "/splash.html": the request path on the asset scheme
  std::string_view mime_type;                // "text/html", "image/png", "font/woff2"
  std::span<const std::uint8_t> compressed;  // Brotli stream
  std::size_t size;                          // bytes after decompression
};

// The whole table, in byte order of the paths.
std::span<const EmbeddedAsset> embedded_assets();

// The table as handed to the configuration builder and the window shell.
struct AssetTable {
  std::span<const EmbeddedAsset> entries = embedded_assets();

  // The entry for a request path such as "/icon.png", or nullptr.
  const EmbeddedAsset* find(std::string_view path) const;
};

// The asset's original bytes; an error when the stream is damaged or does not
// give exactly `size` bytes.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace yarvo::config
