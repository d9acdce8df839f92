// Constructors and the JSON form of the download status.
#include "analysis/stem_download_status.h"

#include <utility>

#include "common/json.h"

namespace qv {

// Builds download status values, one factory for each state except Idle, and turns a status into a
// JSON object. Each factory starts from a default StemDownloadStatus, sets the state and fills
// just the members that go with it, so the others keep their defaults. stem_download_status_json
// switches on that state and writes the same members the factory filled, so a member added on one
// side needs its counterpart on the other.
StemDownloadStatus StemDownloadStatus::downloading(std::string id, uint64_t done, uint64_t total, float speed,
                                                   uint32_t attempt) {
  StemDownloadStatus s;
  s.state = State::Downloading;
  s.model_id = std::move(id);
  s.bytes_downloaded = done;
  s.total_bytes = total;
  s.speed_mbps = speed;
  s.attempt = attempt;
  return s;
}

StemDownloadStatus StemDownloadStatus::verifying(std::string id) {
  StemDownloadStatus s;
  s.state = State::VerifyingSha256;
  s.model_id = std::move(id);
  return s;
}

// Stores the digest as passed; nothing is compared here, so the caller decides when a model counts
// as installed.
StemDownloadStatus StemDownloadStatus::installed(std::string id, std::string sha256) {
  StemDownloadStatus s;
  s.state = State::Installed;
  s.model_id = std::move(id);
  s.sha256 = std::move(sha256);
  return s;
}

StemDownloadStatus StemDownloadStatus::failed(std::string id, std::string error) {
  StemDownloadStatus s;
  s.state = State::Failed;
  s.model_id = std::move(id);
  s.error = std::move(error);
  return s;
}

StemDownloadStatus StemDownloadStatus::cancelled(std::string id) {
  StemDownloadStatus s;
  s.state = State::Cancelled;
  s.model_id = std::move(id);
  return s;
}

std::string stem_download_status_json(const StemDownloadStatus& status) {
  using State = StemDownloadStatus::State;
  std::string out;
  json::Writer w(out);
  w.begin_object();
  // The state decides which keys exist: a failed status yields state, model_id and error but no
  // byte counts, so a reader must look at state first. With no default case, a new state needs its
  // own case, or its object comes out empty.
  switch (status.state) {
    case State::Idle:
      w.field("state", "Idle");
      break;
    case State::Downloading:
      w.field("state", "Downloading");
      w.field("model_id", status.model_id);
      w.field("bytes_downloaded", status.bytes_downloaded);
      w.field("total_bytes", status.total_bytes);
      w.field("speed_mbps", status.speed_mbps);
      w.field("attempt", status.attempt);
      break;
    case State::VerifyingSha256:
      w.field("state", "VerifyingSha256");
      w.field("model_id", status.model_id);
      break;
    case State::Installed:
      w.field("state", "Installed");
      w.field("model_id", status.model_id);
      w.field("sha256", status.sha256);
      break;
    case State::Failed:
      w.field("state", "Failed");
      w.field("model_id", status.model_id);
      w.field("error", status.error);
      break;
    case State::Cancelled:
      w.field("state", "Cancelled");
      w.field("model_id", status.model_id);
      break;
  }
  w.end_object();
  return out;
}

}  // namespace qv
