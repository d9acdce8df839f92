// Telling every page that a deck's track record changed (a load, or a hot cue or tag edit of
// the track it holds), so that every open page shows what each deck holds, whoever changed it.
// Any thread that holds an AppHandle.
#pragma once

#include <cstddef>

#include "app/app_handle.h"
#include "common/records/track_record.h"

namespace qv {

// Payload {"deck":n}: the page reads the deck's record and cues again with `get_deck_states`.
inline constexpr const char* kDeckTrackChangedEvent = "quorvane://deck-track-changed";

void announce_deck_track(const AppHandle& app, size_t deck);

// Puts `track` in place of the record of every deck that holds that track, and announces each.
void replace_held_track(const AppHandle& app, AppState& state, const TrackRecord& track);

}  // namespace qv
