// Downloading a stem model from the catalogue: a thread of its own ("quorvane-model-dl-{id}")
// fetches the file over HTTPS with libcurl, resumes a part file with a range request, retries
// four times with growing pauses, publishes progress in the stems manager, verifies the
// SHA-256 and installs the model into the manifest as the active one. Only a file of the size
// the server declared that reads as an ONNX model is installed; a part file that cannot be the
// start of that file (a resumed answer from another offset, or of another total than the first
// answer), a file that is no model, and the part file of a cancelled download, are deleted.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "common/result.h"
#include "stems/stems_manager.h"

namespace qv {

struct StemDownloadOptions {
  // The pause between attempts (2, 4, 8 s); tests hand in a fake clock.
  std::function<void(std::chrono::seconds)> sleep = [](std::chrono::seconds d) { std::this_thread::sleep_for(d); };
  // Plain http is allowed only where the catalogue's URLs were redirected to a local server.
  bool allow_plain_http = false;
  // The most a body may grow the part file to when the server declares no size; tests lower it.
  uint64_t max_unsized_bytes = uint64_t{4} << 30;
};

// Looks the id up in the catalogue and starts the download thread. Errors: "Unknown model id:
// {}", a download already running, or the system's text when the thread cannot start.
Status stems_manager_start_download(const std::shared_ptr<StemsManager>& manager, std::string_view model_id,
                                    StemDownloadOptions options = {});

// The body of the download thread; its outcome is the manager's final status.
void stem_model_download_thread(const ModelCatalogEntry& entry, StemsManager& manager,
                                const StemDownloadOptions& options);

}  // namespace qv
