// The front end compiled into the executable: one Brotli stream per built file, keyed by its
// URL path ("/index.html", "/assets/…"). The table is constant data; the bridge's network
// thread decompresses an entry each time it serves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qv {

struct EmbeddedAsset {
  std::string_view key;
  std::string_view content_type;
  std::span<const uint8_t> brotli;
  size_t size = 0;  // uncompressed length
};

// The table generated from the front end's build (see platform/asset_gen), in key order.
std::span<const EmbeddedAsset> embedded_assets();
// The folder the table was generated from, so tests can compare against the built files.
std::string_view embedded_assets_source_dir();

// The entry for a request path (query already removed), or null.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// The uncompressed bytes; an error when the stream is damaged or not the recorded length.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace qv
