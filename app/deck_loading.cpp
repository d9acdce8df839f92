// The blocking part of a deck load (a thread of the blocking pool) and the stem thread it
// starts. No lock is held while decoding, building the waveform file or separating stems.
#include "app/deck_loading.h"

#include <cmath>
#include <new>
#include <system_error>

#include "analysis/audio_decoder.h"
#include "analysis/beatgrid_json.h"
#include "analysis/file_hash.h"
#include "analysis/waveform_pyramid.h"
#include "app/deck_analysis.h"
#include "app/deck_loading_stems.h"
#include "common/sha256.h"
#include "library/track_import.h"
#include "library/track_lookup.h"

namespace qv {
namespace {

constexpr size_t kWaveformKeyDigits = 24;

bool is_hex_text(std::string_view text) {
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// A stored waveform path is kept only when it names a regular file; anything else (a folder,
// a device, nothing) gets a fresh file.
bool waveform_file_present(std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

// Makes sure the record names a waveform file: keeps a present one, else builds one and
// stores its path. A build or store failure leaves the record as it was.
void ensure_waveform_file(TrackLibrary& library, TrackRecord& track, const DecodedAudio& audio) {
  if (waveform_file_present(track.waveform_cache_path)) return;
  const std::filesystem::path path = load_waveform_path(library.waveform_dir(), track.id, track.file_hash_sha256);
  if (!build_waveform_cache(path, audio, track.lufs_integrated)) return;
  track.waveform_cache_path = path_text(path);
  (void)library_set_waveform_cache_path(library, track.id, track.waveform_cache_path);
}

}  // namespace

std::string format_booth_lock_refusal(uint64_t deck) {
  const std::string letter(1, static_cast<char>('A' + deck));
  return "Booth Lock Active: Deck " + letter + " is playing live. Pause Deck " + letter +
         " or unlock Booth Lock before loading.";
}

bool booth_lock_refuses(const ParamBlock& params, uint64_t deck) {
  return switch_on(params.global(GlobalParam::BoothLockEnabled)) && switch_on(params.deck(deck, DeckParam::Play));
}

std::string cache_file_key(std::string_view file_hash_sha256) {
  if (is_hex_text(file_hash_sha256)) return std::string(file_hash_sha256);
  Result<std::string> digest = sha256_hex(file_hash_sha256);
  // Without a digest there is no safe name; a fixed one keeps the file in its folder.
  return digest ? std::move(digest).value() : std::string("invalid-hash");
}

std::filesystem::path load_waveform_path(const std::filesystem::path& folder, int64_t track_id,
                                         std::string_view file_hash_sha256) {
  const std::string key = cache_file_key(file_hash_sha256);
  return folder / ("track_" + std::to_string(track_id) + "_" + key.substr(0, kWaveformKeyDigits) + ".qvwf");
}

uint32_t current_load_generation(AppState& state, uint64_t deck) {
  std::lock_guard lock(state.deck_tracks.mutex);
  return state.deck_tracks.load_generations[deck];
}

namespace {

Result<TrackRecord> load_track(const LoadJob& job, TrackRecord track) {
  Result<Ref<DecodedAudio>> decoded = decode_audio_file(std::filesystem::path(track.file_path));
  if (!decoded) return std::move(decoded).take_error();
  Ref<DecodedAudio> audio = std::move(decoded).value();

  ensure_waveform_file(*job.library, track, *audio);

  Ref<BeatGrid> grid = make_ref<BeatGrid>();
  grid->anchors = parse_grid_anchors(track.grid_anchors_json);

  // Paused before the new track arrives; stays paused if the send below fails.
  job.engine->params->set_deck(job.deck, DeckParam::Play, 0.0f);
  const float gain = static_cast<float>(std::pow(10.0, static_cast<double>(track.autogain_db) / 20.0));

  uint32_t generation = 0;
  {
    // One lock over generation, send and record: the deck's record and generation always
    // describe the LoadTrack that the ring will apply last.
    DeckTrackSlots& slots = job.state->deck_tracks;
    std::lock_guard lock(slots.mutex);
    generation = slots.load_generations[job.deck] + 1;
    if (generation == 0) generation = 1;  // 0 is the generation of a deck that never loaded
    const uint32_t deck32 = static_cast<uint32_t>(job.deck);
    Status sent = rezore_send_command(*job.engine, make_load_track_command(deck32, generation, gain, audio, grid));
    if (!sent) return std::move(sent).take_error();
    slots.load_generations[job.deck] = generation;
    slots.tracks[job.deck] = track;
  }

  start_stem_loader(StemLoad{job.deck, generation, track.id, track.stem_cache_path, track.file_hash_sha256,
                             std::move(audio), job.engine, job.stems, job.library, job.state, job.app});
  // The track was read on its placeholders: its analysis may have landed since, before this
  // deck held it, and then its worker found no deck to give it to.
  if (!holds_analysis(track.grid_anchors_json, track.duration_sec)) {
    if (std::optional<TrackRecord> analysed = apply_landed_analysis(*job.state, *job.library, track.id)) {
      return *std::move(analysed);
    }
  }
  return track;
}

}  // namespace

Result<TrackRecord> load_track_to_deck_blocking(const LoadJob& job) {
  Result<TrackRecord> read = library_get_track(*job.library, job.track_id);
  if (!read) return read;
  TrackRecord track = std::move(read).value();
  const std::string path = track.file_path;
  // A track too big for the memory left (its waveform, its grid) fails its own load; the
  // program and the other decks play on.
  try {
    return load_track(job, std::move(track));
  } catch (const std::bad_alloc&) {
    return make_error("Not enough memory to load track: " + path);
  }
}

}  // namespace qv
