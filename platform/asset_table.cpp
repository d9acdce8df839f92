// Lookup and Brotli decompression of embedded assets (bridge network thread).
#include "platform/asset_table.h"

#include <brotli/decode.h>

namespace qv {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  for (const EmbeddedAsset& asset : table) {
    if (asset.key == path) return &asset;
  }
  return nullptr;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  size_t decoded_size = out.size();
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded_size,
                              reinterpret_cast<uint8_t*>(out.data()));
  // The buffer is exactly the recorded length, so a longer stream fails here as well.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.size) {
    return make_error("embedded asset " + std::string(asset.key) + " does not decompress");
  }
  return out;
}

}  // namespace qv
