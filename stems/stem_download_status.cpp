// Constructors and the JSON form of the download status.
#include "stems/stem_download_status.h"

#include <utility>

#include "common/json.h"

namespace qv {

namespace {

using State = StemDownloadStatus::State;

// Every state but Idle names its model; the constructors add the state's own fields.
StemDownloadStatus of_model(State state, std::string id) {
  StemDownloadStatus s;
  s.state = state;
  s.model_id = std::move(id);
  return s;
}

// These strings are the "state" values in the JSON, so changing one changes what its readers see.
const char* state_name(State state) {
  switch (state) {
    case State::Idle:
      return "Idle";
    case State::Downloading:
      return "Downloading";
    case State::VerifyingSha256:
      return "VerifyingSha256";
    case State::Installed:
      return "Installed";
    case State::Failed:
      return "Failed";
    case State::Cancelled:
      return "Cancelled";
  }
  // Reached only by a value outside the enumerators above; without it such a value would run off
  // the end of a non-void function, which is undefined.
  return "Idle";
}

}  // namespace

// The download thread passes speed in units of 1048576 bytes per second: 10485760 bytes in 0.25 s
// give 40. When the server declares no size, total is the catalogue's approximate size, so done
// may pass it.
StemDownloadStatus StemDownloadStatus::downloading(std::string id, uint64_t done, uint64_t total, float speed,
                                                   uint32_t attempt) {
  StemDownloadStatus s = of_model(State::Downloading, std::move(id));
  s.bytes_downloaded = done;
  s.total_bytes = total;
  s.speed_mbps = speed;
  s.attempt = attempt;
  return s;
}

StemDownloadStatus StemDownloadStatus::verifying(std::string id) {
  return of_model(State::VerifyingSha256, std::move(id));
}

// The digest is the one computed from the file; verified is false when there was no expected
// digest to compare it with.
StemDownloadStatus StemDownloadStatus::installed(std::string id, std::string sha256, bool verified) {
  StemDownloadStatus s = of_model(State::Installed, std::move(id));
  s.sha256 = std::move(sha256);
  s.verified = verified;
  return s;
}

StemDownloadStatus StemDownloadStatus::failed(std::string id, std::string error) {
  StemDownloadStatus s = of_model(State::Failed, std::move(id));
  s.error = std::move(error);
  return s;
}

StemDownloadStatus StemDownloadStatus::cancelled(std::string id) {
  return of_model(State::Cancelled, std::move(id));
}

std::string stem_download_status_json(const StemDownloadStatus& status) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.field("state", state_name(status.state));
  if (status.state != State::Idle) w.field("model_id", status.model_id);
  // Only the current state's own fields are written, so a reader must look at "state" before
  // expecting any other key.
  switch (status.state) {
    case State::Downloading:
      w.field("bytes_downloaded", status.bytes_downloaded);
      w.field("total_bytes", status.total_bytes);
      w.field("speed_mbps", status.speed_mbps);
      w.field("attempt", status.attempt);
      break;
    case State::Installed:
      w.field("sha256", status.sha256);
      w.field("verified", status.verified);
      break;
    case State::Failed:
      w.field("error", status.error);
      break;
    // Listed instead of a default, so a compiler that checks enum switches can point out a state
    // added later.
    case State::Idle:
    case State::VerifyingSha256:
    case State::Cancelled:
      break;
  }
  w.end_object();
  return out;
}

}  // namespace qv
