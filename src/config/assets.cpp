#include "src/config/assets.h"

#include <brotli/decode.h>

namespace yarvo::config {

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  for (const EmbeddedAsset& asset : entries) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  // One spare byte: a stream longer than recorded then shows as a size
  // mismatch instead of passing as a truncated success.
  std::string out(asset.size + 1, '\0');
  std::size_t decoded = out.size();
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded,
                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return Err{"asset " + std::string(asset.path) + " does not decompress"};
  }
  if (decoded != asset.size) {
    return Err{"asset " + std::string(asset.path) + " decompresses to " + std::to_string(decoded) +
               " bytes, not " + std::to_string(asset.size)};
  }
  out.resize(decoded);
  return out;
}

}  // namespace yarvo::config
