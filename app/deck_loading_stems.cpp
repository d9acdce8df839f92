// The stem thread of a deck load. Runs on its own short-lived thread; it checks that its load
// is still the deck's latest before the costly separation, and the render drops stems whose
// generation is not the deck's, so stems only ever reach the track they were made for.
#include "app/deck_loading_stems.h"

#include <cstdio>
#include <system_error>
#include <thread>

#include "analysis/file_hash.h"
#include "app/deck_loading.h"
#include "audio/rezore_command.h"
#include "common/json.h"
#include "common/thread_name.h"
#include "library/cache_paths.h"
#include "library/track_lookup.h"
#include "stems/stem_cache.h"
#include "stems/stem_cache_room.h"
#include "stems/stem_separation.h"
#include "stems/stems_manager.h"

namespace qv {
namespace {

bool still_current(const StemLoad& load) {
  return current_load_generation(*load.state, load.deck) == load.load_generation;
}

// A full ring drops the stems with the refused command; the deck keeps playing its mix.
void attach(const StemLoad& load, Ref<StemSet> stems) {
  (void)rezore_send_command(*load.engine, make_attach_stems_command(static_cast<uint32_t>(load.deck),
                                                                   load.load_generation, std::move(stems)));
}

bool regular_file(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

// The pages hear it once per run, the log every time.
void announce_skipped_cache(const StemLoad& load, const std::string& reason) {
  std::fprintf(stderr, "[Quorvane Stems] No stem cache for track %lld: %s\n", static_cast<long long>(load.track_id),
               reason.c_str());
  if (!load.app || !load.stems->first_cache_skip()) return;
  std::string payload;
  json::Writer out(payload);
  out.begin_object();
  out.field("track_id", load.track_id);
  out.field("reason", reason);
  out.end_object();
  load.app->emit(kStemCacheSkippedEvent, std::move(payload));
}

}  // namespace

void start_stem_loader(StemLoad load) {
  std::thread thread;
  const std::string name = "quorvane-stem-deck-" + std::to_string(load.deck);
  if (start_named_thread(thread, name, [load = std::move(load)] { stem_loader_thread(load); })) thread.detach();
}

void stem_loader_thread(const StemLoad& load) {
  if (regular_file(load.stem_cache_path)) {
    if (Result<Ref<StemSet>> cached = read_stem_cache(std::filesystem::path(load.stem_cache_path))) {
      touch_stem_cache(load.stem_cache_path);
      attach(load, std::move(cached).value());
      return;
    }
  }
  // Another track reached the deck meanwhile: its own thread brings its stems.
  if (!still_current(load)) return;

  const std::string key = cache_file_key(load.file_hash_sha256);
  StemsFound found = get_or_create_stems(*load.audio, key, *load.stems);
  // Tracks whose cache files made room for this one separate again at their next load.
  (void)library_forget_stem_cache_files(*load.library, found.removed);
  if (!found.stems) return;  // no memory for the stems: the deck plays its mix

  // Only a file written whole is named in the library; without one the stems play from memory.
  (void)library_set_stem_cache_path(*load.library, load.track_id,
                                    found.cache_file.empty() ? std::string() : path_text(found.cache_file));
  if (!found.cache_skipped.empty()) announce_skipped_cache(load, found.cache_skipped);
  if (still_current(load)) attach(load, std::move(found.stems));
}

}  // namespace qv
