// The deck states: the records come from the loads (AppState), the positions from the newest
// telemetry snapshot, so the answer agrees with what the page hears next.
#include "app/commands/deck_state_commands.h"

#include <array>
#include <optional>

#include "audio/deck/deck_telemetry.h"
#include "audio/rezore.h"
#include "common/json.h"
#include "common/little_endian.h"
#include "common/records/track_record.h"

namespace qv::cmd {

CommandAnswer get_deck_states(const CommandContext& ctx) {
  std::array<std::optional<TrackRecord>, kDeckTrackSlots> tracks;
  {
    std::lock_guard lock(ctx.state->deck_tracks.mutex);
    tracks = ctx.state->deck_tracks.tracks;
  }
  const TelemetryBytes snapshot = rezore_read_telemetry(*ctx.engine);
  std::string out;
  json::Writer writer(out);
  writer.begin_array();
  for (size_t deck = 0; deck < kDeckTrackSlots; ++deck) {
    const uint8_t* record = snapshot.data() + kSnapshotHeaderBytes + deck * kDeckSnapshotBytes;
    const double playhead = load_le<double>(record + deck_snapshot::kPlayheadFrame);
    const uint32_t flags = load_le<uint32_t>(record + deck_snapshot::kFlags);
    writer.begin_object();
    writer.key("track");
    if (tracks[deck]) {
      write_track_record(writer, *tracks[deck]);
    } else {
      writer.null();
    }
    writer.field("playhead_frame", playhead);
    writer.field("playing", (flags & kDeckPlaying) != 0);
    writer.end_object();
  }
  writer.end_array();
  return CommandAnswer::json(std::move(out));
}

}  // namespace qv::cmd
