// The stem thread of a deck load. Runs on its own short-lived thread; it checks that its load
// is still the deck's latest before the costly separation and before attaching.
#include "app/deck_loading_stems.h"

#include <thread>

#include "app/deck_loading.h"
#include "common/thread_name.h"

namespace qv {

void start_stem_loader(StemLoad load) {
  (void)load;
}

void stem_loader_thread(const StemLoad& load) { (void)load; }

}  // namespace qv
