// The single crash-recovery checkpoint: the front end's working set stored as opaque text in
// row 1 of `session_checkpoint`. Called from the checkpoint commands on the window event loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "library/track_library.h"

namespace qv {

struct SessionCheckpoint {
  int64_t updated_at_unix = 0;
  bool was_clean_exit = false;
  std::string payload_json;  // never parsed here; answered as a JSON string
};

// Stamps the checkpoint with the current Unix second (0 for a clock before 1970) and creates
// or replaces the row. A failed save leaves the previous checkpoint in place.
Status library_save_session_checkpoint(TrackLibrary& library, std::string_view payload_json,
                                       bool was_clean_exit);
// None when no checkpoint is stored.
Result<std::optional<SessionCheckpoint>> library_get_session_checkpoint(TrackLibrary& library);
// Marks the stored checkpoint as left by a clean exit, keeping its content and time: the
// program is ending by request (a signal, its last window closed), whatever the page's last
// periodic save said. Saves after it, for as long as the library stays open, keep the mark.
// Succeeds also when there is no checkpoint.
Status library_mark_session_clean_exit(TrackLibrary& library);
// Succeeds also when there is nothing to dismiss.
Status library_dismiss_session_checkpoint(TrackLibrary& library);

// {"updated_at_unix":…,"was_clean_exit":…,"payload_json":"…","saved_this_run":…}; the last is
// the program's to know (whether a page of the running program wrote the record).
void write_session_checkpoint(json::Writer& writer, const SessionCheckpoint& checkpoint, bool saved_this_run);

}  // namespace qv
