// The model download's status as the stems manager keeps it and get_stem_download_status
// answers it. Written by the download thread, read by commands, under the manager's lock.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

struct StemDownloadStatus {
  enum class State : uint8_t { Idle, Downloading, VerifyingSha256, Installed, Failed, Cancelled };

  State state = State::Idle;
  std::string model_id;           // every state but Idle
  uint64_t bytes_downloaded = 0;  // Downloading
  uint64_t total_bytes = 0;       // Downloading
  float speed_mbps = 0.0f;        // Downloading, MiB per second
  uint32_t attempt = 0;           // Downloading, 1 to 4
  std::string sha256;             // Installed
  bool verified = false;          // Installed: the digest matched a published one (else unchecked)
  std::string error;              // Failed

  static StemDownloadStatus downloading(std::string id, uint64_t done, uint64_t total, float speed, uint32_t attempt);
  static StemDownloadStatus verifying(std::string id);
  static StemDownloadStatus installed(std::string id, std::string sha256, bool verified);
  static StemDownloadStatus failed(std::string id, std::string error);
  static StemDownloadStatus cancelled(std::string id);
};

// Compact JSON: "state" with the variant's name, then the variant's own fields in order;
// Installed carries "verified", so that nothing calls a file verified that was not checked.
std::string stem_download_status_json(const StemDownloadStatus& status);

}  // namespace qv
