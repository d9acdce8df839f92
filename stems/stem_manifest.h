// The stem model manifest: which downloaded models are installed and which is active, kept
// as pretty JSON in "manifest.json" of the models folder. Pure record code; the stems manager
// owns the in-memory copy and its locks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace qv {

struct InstalledModelRecord {
  std::string id;
  std::string version;
  std::string file_path;
  std::string sha256;
  uint64_t size_bytes = 0;
  uint64_t installed_at_unix = 0;
  std::string license;
  friend bool operator==(const InstalledModelRecord&, const InstalledModelRecord&) = default;
};

struct ModelManifest {
  std::optional<std::string> active_model_id;
  // Keyed by model id. Nothing may rely on the order in which the members are written.
  std::map<std::string, InstalledModelRecord> installed;
  friend bool operator==(const ModelManifest&, const ModelManifest&) = default;
};

inline constexpr std::string_view kManifestFileName = "manifest.json";

void write_model_manifest(json::Writer& w, const ModelManifest& manifest);
// The file's text: pretty, two-space indent, no final line break.
std::string model_manifest_file_text(const ModelManifest& manifest);
// The command answer: compact.
std::string model_manifest_json(const ModelManifest& manifest);

// The file's reader. Refuses a byte-order mark, trailing text, a key repeated in the outer
// object or inside a record, a missing `installed` or record field, and numbers that are not
// unsigned integers. A model id repeated inside `installed` keeps the later record.
Result<ModelManifest> deserialize_model_manifest(std::string_view text);

}  // namespace qv
