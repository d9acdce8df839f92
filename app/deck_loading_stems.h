// The stem thread of one deck load ("quorvane-stem-deck-{n}"): it finds or makes the track's
// five stems and attaches them to the deck, unless another load on that deck has overtaken it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "audio/rezore.h"
#include "audio/shared_data.h"
#include "library/track_library.h"

namespace qv {

// A stem cache file that was not written (the disk nearly full, or a failed write), sent once
// per run: {"track_id","reason"}. The deck still plays its stems from memory.
inline constexpr const char* kStemCacheSkippedEvent = "quorvane://stem-cache-skipped";

struct StemLoad {
  uint64_t deck = 0;
  uint32_t load_generation = 0;  // of the LoadTrack these stems belong to
  int64_t track_id = 0;
  std::string stem_cache_path;
  std::string file_hash_sha256;
  Ref<DecodedAudio> audio;
  std::shared_ptr<AudioRezore> engine;
  std::shared_ptr<StemsManager> stems;
  std::shared_ptr<TrackLibrary> library;
  std::shared_ptr<AppState> state;
  std::optional<AppHandle> app;  // for the one notice of a skipped cache; none in benchmarks
};

// Starts the thread; a thread that cannot start is dropped (the deck plays its mix).
void start_stem_loader(StemLoad load);

// The thread's body: attaches a readable stem cache file, else the stems of the separation.
void stem_loader_thread(const StemLoad& load);

}  // namespace qv
