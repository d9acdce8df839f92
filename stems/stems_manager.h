// The stems manager: the folders of the stem system, the manifest of installed models with the
// active one, the download status, and the download-cancel and separation-busy flags; also the
// built-in model catalogue and the capabilities record. Shared by reference count between
// AppState, the telemetry emitter, the stem loader threads and a download thread; commands
// reach it on the event loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/environment.h"
#include "stems/stem_cache_room.h"
#include "stems/stem_download_status.h"
#include "stems/stem_manifest.h"

namespace qv {

struct ModelCatalogEntry {
  std::string id;
  std::string name;
  std::string version;
  std::string description;
  std::string license;
  std::string source_repo;
  std::string download_url;
  std::string expected_sha256;
  uint64_t approx_size_bytes = 0;
  std::string ort_min_version;
  bool supports_directml = false;
};

// The two downloadable models, built anew on each call. With QUORVANE_MODEL_BASE_URL set,
// each download URL becomes BASE/{id}/{file name of the hub URL} (tests serve models locally).
std::vector<ModelCatalogEntry> stem_model_catalog(const Environment& env = process_environment());
std::string model_catalog_json(const std::vector<ModelCatalogEntry>& entries);

inline constexpr const char* kModelBaseUrlVariable = "QUORVANE_MODEL_BASE_URL";

struct StemCapabilities {
  std::string built_in_separator_name;
  std::string built_in_quality_note;
  bool ai_model_installed = false;
  std::optional<std::string> active_model_id;
  bool directml_supported = false;
  std::string execution_backend;
  std::string models_dir;
};
std::string stem_capabilities_json(const StemCapabilities& caps);

class StemsManager {
 public:
  // Use stems_manager_init; public for make_shared.
  StemsManager(std::filesystem::path models_dir, std::filesystem::path stems_dir, ModelManifest manifest,
               bool manifest_refused);
  StemsManager(const StemsManager&) = delete;
  StemsManager& operator=(const StemsManager&) = delete;

  const std::filesystem::path& models_dir() const { return models_dir_; }
  const std::filesystem::path& stems_dir() const { return stems_dir_; }
  std::filesystem::path manifest_path() const { return models_dir_ / kManifestFileName; }

  // How much of the disk the stem cache may take; tests set small limits before any load.
  StemCacheLimits cache_limits() const {
    std::lock_guard lock(limits_mutex_);
    return cache_limits_;
  }
  void set_cache_limits(const StemCacheLimits& limits) {
    std::lock_guard lock(limits_mutex_);
    cache_limits_ = limits;
  }
  // True for the first caller only: the pages are told once per run that a cache was skipped.
  bool first_cache_skip() { return !cache_skip_told_.exchange(true, std::memory_order_relaxed); }  // relaxed: a lone flag

  // DirectML and Direct3D 12 do not exist on Linux.
  bool directml_supported() const { return false; }

  // Busy flag: the telemetry emitter copies the engine's DSP governor flag into it.
  void set_busy(bool busy) {
    // relaxed: a lone flag; a reader acting on the previous value for one pass is harmless.
    busy_.store(busy, std::memory_order_relaxed);
  }
  bool busy() const { return busy_.load(std::memory_order_relaxed); }

  // Cancel flag of the running download.
  void request_cancel() {
    // relaxed: the download thread polls it between chunks; no data travels with it.
    cancel_.store(true, std::memory_order_relaxed);
  }
  void clear_cancel() { cancel_.store(false, std::memory_order_relaxed); }  // relaxed: as above
  bool cancel_requested() const { return cancel_.load(std::memory_order_relaxed); }  // relaxed: as above

  // One download at a time: true when this call claimed the slot.
  bool try_begin_download();
  void end_download();

  ModelManifest manifest() const;
  StemCapabilities capabilities() const;
  StemDownloadStatus download_status() const;
  void publish_status(StemDownloadStatus status);

  // "Model '{}' is not installed locally", or the save's error; a change stays in memory
  // when only the save fails.
  Status set_active_model(const std::optional<std::string>& model_id);
  // Deletes the model's folder only when it lies inside the models folder; an id that is not
  // installed is no error. The active model moves to another installed one, if any.
  Status delete_model(const std::string& model_id);
  // A finished download: records the model, makes it active and saves.
  Status install_model(InstalledModelRecord record);

  // Writes the manifest file (temporary file and rename). One save at a time, from the
  // snapshot to the rename, so two saves never interleave and the later change always lands.
  // A file that was refused at start-up is first moved aside to "manifest.json.bad".
  Status save_manifest() const;

 private:
  std::filesystem::path models_dir_;
  std::filesystem::path stems_dir_;

  mutable std::shared_mutex manifest_mutex_;
  ModelManifest manifest_;

  mutable std::shared_mutex status_mutex_;
  StemDownloadStatus status_;

  mutable std::mutex save_mutex_;
  mutable bool refused_file_pending_ = false;  // under save_mutex_

  mutable std::mutex limits_mutex_;
  StemCacheLimits cache_limits_;
  std::atomic<bool> cache_skip_told_{false};

  std::atomic<bool> busy_{false};
  std::atomic<bool> cancel_{false};
  std::atomic<bool> downloading_{false};
};

// Creates the models and stem cache folders (failures ignored) under `data_folder`, reads the
// manifest (missing or refused: empty). Never fails.
std::shared_ptr<StemsManager> stems_manager_init(const std::filesystem::path& data_folder);

}  // namespace qv
