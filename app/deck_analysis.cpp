// Runs on the analysis worker's thread or a blocking-pool thread. The library is read without
// the decks' lock held; the sends happen under it, as a load's do, so that a deck's generation
// and record describe the same load.
#include "app/deck_analysis.h"

#include <cmath>
#include <mutex>

#include "analysis/beatgrid_json.h"
#include "audio/rezore.h"
#include "library/track_import.h"
#include "library/track_lookup.h"

namespace qv {
namespace {

bool on_placeholders(const std::optional<TrackRecord>& held, int64_t track_id) {
  return held && held->id == track_id && !holds_analysis(held->grid_anchors_json, held->duration_sec);
}

}  // namespace

std::optional<TrackRecord> apply_landed_analysis(AppState& state, TrackLibrary& library, int64_t track_id) {
  const std::shared_ptr<AudioRezore> engine = state.audio_rezore.get();
  if (!engine) return std::nullopt;
  DeckTrackSlots& slots = state.deck_tracks;
  {
    std::lock_guard lock(slots.mutex);
    bool held = false;
    for (const std::optional<TrackRecord>& track : slots.tracks) held = held || on_placeholders(track, track_id);
    if (!held) return std::nullopt;
  }
  Result<TrackRecord> read = library_get_track(library, track_id);
  if (!read || !holds_analysis(read->grid_anchors_json, read->duration_sec)) return std::nullopt;
  Ref<BeatGrid> grid = make_ref<BeatGrid>();
  grid->anchors = parse_grid_anchors(read->grid_anchors_json);
  const float gain = static_cast<float>(std::pow(10.0, static_cast<double>(read->autogain_db) / 20.0));

  bool taken = false;
  std::lock_guard lock(slots.mutex);
  for (size_t deck = 0; deck < slots.tracks.size(); ++deck) {
    if (!on_placeholders(slots.tracks[deck], track_id)) continue;
    const auto deck32 = static_cast<uint32_t>(deck);
    // A full ring leaves this deck on its placeholders: the next load of the track fixes it.
    if (rezore_send_command(*engine, make_track_analysis_command(deck32, slots.load_generations[deck], gain, grid))) {
      slots.tracks[deck] = *read;
      taken = true;
    }
  }
  if (!taken) return std::nullopt;
  return std::move(read).value();
}

}  // namespace qv
