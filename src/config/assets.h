#pragma once

// The files the shell serves to its own local pages (the splash page, its
// mark and font, the placeholder start page), compiled in Brotli-compressed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/result.h"
#include "window-shell/core/asset_table.h"

namespace yarvo::config {

// The window shell serves the entries as they are. (The generated table
// names the type by this name.)
using EmbeddedAsset = shell::AssetEntry;

// The whole table, in byte order of the paths.
std::span<const EmbeddedAsset> embedded_assets();

// The table as handed to the configuration builder and the window shell.
struct AssetTable {
  std::span<const EmbeddedAsset> entries = embedded_assets();

  // The entry for a request path such as "/icon.png", or nullptr.
  const EmbeddedAsset* find(std::string_view path) const;
};

}  // namespace yarvo::config
