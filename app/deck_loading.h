// Loading a library track into a deck: the blocking part that runs on the runtime's pool for
// blocking work (row, decode, waveform file, grid, LoadTrack), and the per-load stem thread
// "quorvane-stem-deck-{n}" that attaches the track's stems afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "audio/rezore.h"
#include "common/records/track_record.h"
#include "common/result.h"
#include "library/track_library.h"

namespace qv {

// "Booth Lock Active: Deck {L} is playing live. Pause Deck {L} or unlock Booth Lock before
// loading." with L the deck's letter, A for deck 0 to D for deck 3.
std::string format_booth_lock_refusal(uint64_t deck);

// Booth lock is on and the deck plays (both switches at 0.5 or more).
bool booth_lock_refuses(const ParamBlock& params, uint64_t deck);

// What one load needs; the components are those the command's gates took from their slots.
struct LoadJob {
  std::shared_ptr<TrackLibrary> library;
  std::shared_ptr<AudioRezore> engine;
  std::shared_ptr<StemsManager> stems;
  std::shared_ptr<AppState> state;
  uint64_t deck = 0;  // 0..3, checked by the command
  int64_t track_id = 0;
  std::optional<AppHandle> app;  // the pages to tell of a skipped stem cache; none in benchmarks
};

// The whole load after the gates: answers the track's record (with the waveform path it now
// has) or the first error's text. Blocks for the decode.
Result<TrackRecord> load_track_to_deck_blocking(const LoadJob& job);

// The text that names a track's cache files. A digest from the library is 64 hex digits and is
// used as it stands; any other text (a row edited by hand, say) is replaced by the hex SHA-256
// of itself, so no cache file name can reach outside its folder.
std::string cache_file_key(std::string_view file_hash_sha256);

// "track_{id}_{first 24 characters of the key}.qvwf" in `folder`.
std::filesystem::path load_waveform_path(const std::filesystem::path& folder, int64_t track_id,
                                         std::string_view file_hash_sha256);

// The load generation that the last successful LoadTrack of `deck` carried (0 before any).
uint32_t current_load_generation(AppState& state, uint64_t deck);

}  // namespace qv
