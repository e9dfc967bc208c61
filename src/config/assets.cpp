#include "src/config/assets.h"

namespace yarvo::config {

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  for (const EmbeddedAsset& asset : entries) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace yarvo::config
