// The stems manager's operations, the model catalogue and the capabilities record.
#include "stems/stems_manager.h"

#include <system_error>
#include <utility>

#include "common/atomic_file.h"
#include "common/bounded_file_read.h"
#include "common/json.h"

namespace qv {
namespace {

// A manifest of a few models is a few kilobytes; anything far larger is not ours.
constexpr uint64_t kManifestMaxBytes = 4 * kMiB;

constexpr const char* kHubRepo = "https://huggingface.co/quorvane/stem-models";

// Builds one catalogue row; the hub URLs follow from the id and file name. Id "htdemucs-std-v4"
// with file "htdemucs_v4.onnx" gives a download URL ending in
// "/resolve/main/htdemucs-std-v4/htdemucs_v4.onnx".
ModelCatalogEntry entry(std::string id, std::string name, std::string version, std::string description,
                        std::string file_name, uint64_t approx_size, std::string ort_min_version) {
  ModelCatalogEntry e;
  e.id = std::move(id);
  e.name = std::move(name);
  e.version = std::move(version);
  e.description = std::move(description);
  e.license = "MIT License (Demucs v4 + ONNX Export)";
  // Reads e.id, since the parameter `id` was moved from above.
  e.source_repo = std::string(kHubRepo) + "/tree/main/" + e.id;
  e.download_url = std::string(kHubRepo) + "/resolve/main/" + e.id + "/" + file_name;
  e.expected_sha256 = "";
  e.approx_size_bytes = approx_size;
  e.ort_min_version = std::move(ort_min_version);
  e.supports_directml = true;
  return e;
}

// Returns what follows the last slash, or the whole text when there is none.
std::string url_file_name(std::string_view url) {
  const size_t slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

// The error_code overload keeps an unreadable path from throwing; such a path counts as absent.
bool path_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(path), ec) && !ec;
}

// True when `inner` lies strictly below `outer`, both resolved through links and "..".
bool strictly_inside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // Any failure to resolve a path answers false, so delete_model then leaves the folder alone.
  // weakly_canonical also accepts paths whose last parts do not exist.
  std::error_code ec;
  const std::filesystem::path a = std::filesystem::weakly_canonical(inner, ec);
  if (ec) return false;
  const std::filesystem::path b = std::filesystem::weakly_canonical(outer, ec);
  if (ec) return false;
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;  // a trailing separator
    // Comparing whole components keeps "/d/models2" from passing as inside "/d/models", which a
    // plain text prefix test would allow.
    if (ai == a.end() || *ai != *bi) return false;
  }
  // Something must be left over after the outer path is matched: "/d/models/m1" leaves "m1" and is
  // inside, while "/d/models" leaves nothing and is not.
  for (; ai != a.end(); ++ai) {
    if (!ai->empty()) return true;
  }
  return false;
}

}  // namespace

std::vector<ModelCatalogEntry> stem_model_catalog(const Environment& env) {
  std::vector<ModelCatalogEntry> entries{
      entry("htdemucs-dml-v4", "HTDemucs v4 (GPU Optimized)", "4.0.1-dml",
            "Meta Demucs v4 Hybrid Transformer exported with GPU-safe STFT convolution bases; runs on the CPU "
            "here (Vocals, Drums, Bass, Other).",
            "htdemucs_v4_dml.onnx", 174000000, "1.18.0"),
      entry("htdemucs-std-v4", "HTDemucs v4 (Standard CPU / Cross-EP)", "4.0.0-onnx",
            "Standard 4-stem Meta Demucs v4 ONNX graph for the CPU Execution Provider.",
            "htdemucs_v4.onnx", 172000000, "1.17.0"),
  };
  // An empty Environment function cannot be called, so it is tested first and means no override.
  if (env) {
    if (std::optional<std::string> base = env(kModelBaseUrlVariable); base && !base->empty()) {
      while (!base->empty() && base->back() == '/') base->pop_back();
      // The file name is taken from the old hub URL before the assignment replaces it. Only the
      // download URL moves to the new base; source_repo keeps naming the hub.
      for (ModelCatalogEntry& e : entries) e.download_url = *base + "/" + e.id + "/" + url_file_name(e.download_url);
    }
  }
  return entries;
}

std::string model_catalog_json(const std::vector<ModelCatalogEntry>& entries) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const ModelCatalogEntry& e : entries) {
    w.begin_object();
    w.field("id", e.id);
    w.field("name", e.name);
    w.field("version", e.version);
    w.field("description", e.description);
    w.field("license", e.license);
    w.field("source_repo", e.source_repo);
    w.field("download_url", e.download_url);
    w.field("expected_sha256", e.expected_sha256);
    w.field("approx_size_bytes", e.approx_size_bytes);
    w.field("ort_min_version", e.ort_min_version);
    w.field("supports_directml", e.supports_directml);
    w.end_object();
  }
  w.end_array();
  return out;
}

std::string stem_capabilities_json(const StemCapabilities& caps) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.field("built_in_separator_name", caps.built_in_separator_name);
  w.field("built_in_quality_note", caps.built_in_quality_note);
  w.field("ai_model_installed", caps.ai_model_installed);
  w.field("active_model_id", caps.active_model_id);
  w.field("directml_supported", caps.directml_supported);
  w.field("execution_backend", caps.execution_backend);
  w.field("models_dir", caps.models_dir);
  w.end_object();
  return out;
}

StemsManager::StemsManager(std::filesystem::path models_dir, std::filesystem::path stems_dir,
                           ModelManifest manifest, bool manifest_refused)
    : models_dir_(std::move(models_dir)),
      stems_dir_(std::move(stems_dir)),
      manifest_(std::move(manifest)),
      refused_file_pending_(manifest_refused) {}

std::shared_ptr<StemsManager> stems_manager_init(const std::filesystem::path& data_folder) {
  std::filesystem::path models_dir = data_folder / "models";
  std::filesystem::path stems_dir = data_folder / "cache" / "stems";
  std::error_code ec;
  // The error_code overloads keep a failed folder creation from throwing out of start-up.
  std::filesystem::create_directories(models_dir, ec);  // best effort
  std::filesystem::create_directories(stems_dir, ec);   // best effort

  ModelManifest manifest;
  bool refused = false;
  if (Result<std::string> text = read_file_bounded(models_dir / kManifestFileName, kManifestMaxBytes)) {
    Result<ModelManifest> read = deserialize_model_manifest(*text);
    if (read) {
      manifest = std::move(read).value();
    } else {
      refused = true;  // kept aside before the first save replaces it
    }
  }
  return std::make_shared<StemsManager>(std::move(models_dir), std::move(stems_dir), std::move(manifest), refused);
}

// Of several callers racing for the slot exactly one sees false turn into true. That caller must
// reach end_download on every path, or all later claims fail until the program restarts.
bool StemsManager::try_begin_download() {
  bool expected = false;
  // acq_rel: the claim orders this download after the previous one's end.
  return downloading_.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

// Frees the slot without checking who holds it, so only the caller that claimed it may call this,
// after its last write.
void StemsManager::end_download() {
  // release: everything the finished download wrote happens before a new claim sees the slot free.
  downloading_.store(false, std::memory_order_release);
}

// Returns a copy made under the lock; the caller's snapshot does not follow later changes.
ModelManifest StemsManager::manifest() const {
  std::shared_lock lock(manifest_mutex_);
  return manifest_;
}

StemCapabilities StemsManager::capabilities() const {
  StemCapabilities caps;
  caps.built_in_separator_name = "Quorvane Basic Algorithmic Separator (Multi-Band + Mid/Side)";
  caps.built_in_quality_note =
      "Runs immediately offline with zero downloads using frequency crossovers and Mid/Side center extraction. "
      "Install HTDemucs ONNX for neural AI vocal/drum/instrument separation.";
  {
    std::shared_lock lock(manifest_mutex_);
    caps.active_model_id = manifest_.active_model_id;
    if (manifest_.active_model_id) {
      // A manifest read from disk may name an active model that has no record, so the lookup can
      // miss. The model counts as installed only when the record exists and its file is still on
      // disk.
      const auto it = manifest_.installed.find(*manifest_.active_model_id);
      caps.ai_model_installed = it != manifest_.installed.end() && path_exists(it->second.file_path);
    }
  }
  caps.directml_supported = directml_supported();
  caps.execution_backend = caps.ai_model_installed
                               ? "Model Installed (Ready for ORT DirectML Runtime) + Algorithmic Fallback"
                               : "Built-In Algorithmic (Multi-Band & Mid-Side HPSS)";
  // A Linux path may hold any bytes, but JSON text must be valid UTF-8.
  caps.models_dir = json::to_valid_utf8(models_dir_.string());
  return caps;
}

StemDownloadStatus StemsManager::download_status() const {
  std::shared_lock lock(status_mutex_);
  return status_;
}

// Replaces the status as a whole under the exclusive lock, so a reader never sees one state's name
// with another state's fields.
void StemsManager::publish_status(StemDownloadStatus status) {
  std::unique_lock lock(status_mutex_);
  status_ = std::move(status);
}

Status StemsManager::set_active_model(const std::optional<std::string>& model_id) {
  {
    std::unique_lock lock(manifest_mutex_);
    // The check and the assignment share one exclusive lock, so delete_model cannot remove the
    // model between them. An empty `model_id` skips the check and clears the active model.
    if (model_id && !manifest_.installed.contains(*model_id)) {
      return make_error("Model '" + *model_id + "' is not installed locally");
    }
    manifest_.active_model_id = model_id;
  }
  // Called after the block has released manifest_mutex_: save_manifest takes that mutex itself,
  // and std::shared_mutex must not be locked twice by one thread.
  return save_manifest();
}

Status StemsManager::delete_model(const std::string& model_id) {
  {
    std::unique_lock lock(manifest_mutex_);
    const auto it = manifest_.installed.find(model_id);
    if (it != manifest_.installed.end()) {
      // The folder is worked out before erase, which invalidates `it`. A model file lying directly
      // in the models folder has that folder as its parent, which is not strictly inside itself,
      // so only the record goes.
      const std::filesystem::path folder = std::filesystem::path(it->second.file_path).parent_path();
      manifest_.installed.erase(it);
      // A manifest edited by hand could name any folder: only a folder of our own goes.
      if (!folder.empty() && strictly_inside(folder, models_dir_)) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);  // a failure is ignored
      }
    }
    // Runs even when the id had no record, which also clears a stale active id. The replacement is
    // the first remaining key in map order: with "a" and "b" left, "a" becomes active.
    if (manifest_.active_model_id == model_id) {
      manifest_.active_model_id.reset();
      if (!manifest_.installed.empty()) manifest_.active_model_id = manifest_.installed.begin()->first;
    }
  }
  return save_manifest();
}

Status StemsManager::install_model(InstalledModelRecord record) {
  {
    std::unique_lock lock(manifest_mutex_);
    // The id is copied out first because the record is moved into the map on the next line. A
    // record already stored under this id is replaced.
    std::string id = record.id;
    manifest_.installed.insert_or_assign(id, std::move(record));
    manifest_.active_model_id = std::move(id);
  }
  return save_manifest();
}

Status StemsManager::save_manifest() const {
  // Lock order is save_mutex_, then manifest_mutex_. Callers must hold neither.
  std::lock_guard save(save_mutex_);
  std::string text;
  {
    // The shared lock covers only the making of the text, so the slower disk work below does not
    // hold up users of the manifest.
    std::shared_lock lock(manifest_mutex_);
    text = model_manifest_file_text(manifest_);
  }
  const std::filesystem::path path = manifest_path();
  if (refused_file_pending_) {
    std::filesystem::path aside = path;
    aside += ".bad";
    std::error_code ec;
    std::filesystem::rename(path, aside, ec);  // best effort: the change is saved either way
    // Cleared even when the rename failed. Were it left set, the next save would move the good
    // manifest just written over the ".bad" copy.
    refused_file_pending_ = false;
  }
  return write_file_atomic(path, text);
}

}  // namespace qv
