#pragma once

// The one local page of a benchmark's shell, Brotli-compressed the way the
// build embeds assets. Link PkgConfig::BROTLI and the window shell.

#include <brotli/encode.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "window-shell/core/asset_table.h"

namespace yarvo::bench {

// The asset table holding `page` as /index.html; it lives for the process.
inline std::span<const shell::AssetEntry> single_page_assets(const std::string& page) {
  static std::vector<std::uint8_t> compressed;
  static std::vector<shell::AssetEntry> table;
  compressed.resize(BrotliEncoderMaxCompressedSize(page.size()) + 16);
  std::size_t size = compressed.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, page.size(),
                        reinterpret_cast<const std::uint8_t*>(page.data()), &size, compressed.data());
  compressed.resize(size);
  table = {{"/index.html", "text/html", compressed, page.size()}};
  return table;
}

}  // namespace yarvo::bench
