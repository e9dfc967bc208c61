#include "window-shell/core/asset_table.h"

#include <brotli/decode.h>

#include <string>

namespace yarvo::shell {

const AssetEntry* find_asset(std::span<const AssetEntry> table, std::string_view path) {
  if (path == "/") path = "/index.html";
  for (const AssetEntry& entry : table) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

Result<std::vector<std::uint8_t>> decompress_asset(const AssetEntry& entry) {
  // One byte of room beyond the promised size tells "longer than promised"
  // apart from "exactly right".
  std::vector<std::uint8_t> out(entry.size + 1);
  std::size_t written = out.size();
  const auto status =
      BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(), &written, out.data());
  if (status != BROTLI_DECODER_RESULT_SUCCESS || written != entry.size) {
    return Err{"asset " + std::string(entry.path) + " is damaged"};
  }
  out.resize(written);
  return out;
}

}  // namespace yarvo::shell
