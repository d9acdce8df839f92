// The stem thread of a deck load. Runs on its own short-lived thread; it checks that its load
// is still the deck's latest before the costly separation, and the render drops stems whose
// generation is not the deck's, so stems only ever reach the track they were made for.
#include "app/deck_loading_stems.h"

#include <system_error>
#include <thread>

#include "analysis/file_hash.h"
#include "app/deck_loading.h"
#include "audio/rezore_command.h"
#include "common/thread_name.h"
#include "library/track_lookup.h"
#include "stems/stem_cache.h"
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

}  // namespace

void start_stem_loader(StemLoad load) {
  std::thread thread;
  const std::string name = "quorvane-stem-deck-" + std::to_string(load.deck);
  if (start_named_thread(thread, name, [load = std::move(load)] { stem_loader_thread(load); })) thread.detach();
}

void stem_loader_thread(const StemLoad& load) {
  if (regular_file(load.stem_cache_path)) {
    if (Result<Ref<StemSet>> cached = read_stem_cache(std::filesystem::path(load.stem_cache_path))) {
      attach(load, std::move(cached).value());
      return;
    }
  }
  // Another track reached the deck meanwhile: its own thread brings its stems.
  if (!still_current(load)) return;

  const std::string key = cache_file_key(load.file_hash_sha256);
  Ref<StemSet> stems = get_or_create_stems(*load.audio, key, *load.stems);
  if (!stems) return;  // no memory for the stems: the deck plays its mix

  const std::filesystem::path path = load.stems->stems_dir() / (key + ".qvstem");
  (void)library_set_stem_cache_path(*load.library, load.track_id, path_text(path));
  if (still_current(load)) attach(load, std::move(stems));
}

}  // namespace qv
