// save_hot_cue: the library's upsert; the label and colour are stored as given.
#include "app/commands/library_hot_cue_commands.h"

#include <limits>

#include "app/deck_track_events.h"
#include "library/hot_cues.h"
#include "library/track_lookup.h"

namespace qv::cmd {

Result<int64_t> read_cue_start_frame(const json::Value& v) {
  Result<uint64_t> frames = arg::read_u64(v);
  if (!frames) return std::move(frames).take_error();
  if (*frames > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return make_error(json::invalid_value(v, "u64 no larger than 9223372036854775807"));
  }
  return static_cast<int64_t>(*frames);
}

CommandAnswer save_hot_cue(const CommandContext& ctx, int64_t track_id, int32_t slot_index, int64_t start_frame,
                           std::string label, std::string color_hex) {
  Status saved = qv::save_hot_cue(*ctx.library, track_id, slot_index, start_frame, label, color_hex);
  if (!saved) return CommandAnswer::error(saved.error());
  // A deck holding the track shows the cue on its pads in every page, and after a reload: the
  // deck's record is what a page reads when it connects.
  bool held = false;
  {
    std::lock_guard lock(ctx.state->deck_tracks.mutex);
    for (const std::optional<TrackRecord>& track : ctx.state->deck_tracks.tracks) held = held || (track && track->id == track_id);
  }
  if (held) {
    if (Result<TrackRecord> fresh = library_get_track(*ctx.library, track_id)) replace_held_track(ctx.app, *ctx.state, *fresh);
  }
  return CommandAnswer::null();
}

}  // namespace qv::cmd
