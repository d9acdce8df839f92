// The deck-track event and the held records' refresh.
#include "app/deck_track_events.h"

#include <string>
#include <vector>

namespace qv {

void announce_deck_track(const AppHandle& app, size_t deck) {
  app.emit(kDeckTrackChangedEvent, "{\"deck\":" + std::to_string(deck) + "}");
}

void replace_held_track(const AppHandle& app, AppState& state, const TrackRecord& track) {
  std::vector<size_t> decks;
  {
    std::lock_guard lock(state.deck_tracks.mutex);
    for (size_t deck = 0; deck < state.deck_tracks.tracks.size(); ++deck) {
      std::optional<TrackRecord>& held = state.deck_tracks.tracks[deck];
      if (!held || held->id != track.id) continue;
      held = track;
      decks.push_back(deck);
    }
  }
  // Outside the lock: an emit may wait for a slow page's queue.
  for (size_t deck : decks) announce_deck_track(app, deck);
}

}  // namespace qv
