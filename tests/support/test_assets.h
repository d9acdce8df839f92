// An asset table of a test's own, for a bridge that serves pages written by the test: each
// entry is compressed the way the build compresses the front end. Test thread only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <brotli/encode.h>

#include "platform/asset_table.h"

namespace qv::test {

class TestAssets {
 public:
  void add(std::string key, std::string content_type, std::string content) {
    std::vector<uint8_t> compressed(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    size_t size = compressed.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, content.size(),
                                      reinterpret_cast<const uint8_t*>(content.data()), &size, compressed.data()));
    compressed.resize(size);
    entries_.push_back({std::move(key), std::move(content_type), std::move(content), std::move(compressed)});
  }
  // Views into this object: it must outlive every user of the table.
  std::vector<EmbeddedAsset> table() const {
    std::vector<EmbeddedAsset> out;
    for (const Entry& e : entries_) out.push_back({e.key, e.content_type, e.compressed, e.content.size()});
    return out;
  }

 private:
  struct Entry {
    std::string key;
    std::string content_type;
    std::string content;
    std::vector<uint8_t> compressed;
  };
  std::vector<Entry> entries_;
};

}  // namespace qv::test
