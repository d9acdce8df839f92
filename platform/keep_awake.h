// Keeping the system and the display awake while booth lock is on: inhibitors taken over D-Bus
// (the session's screen saver and logind's idle/sleep lock). Called on the event loop thread;
// the state is process-wide and guarded, so any thread may call.
#pragma once

namespace qv {

// On: takes the inhibitors that are not held yet. Off: releases every inhibitor held. A missing
// bus or service means that inhibitor is not held; nothing is reported.
void set_keep_awake(bool on);

// Whether any inhibitor is held now.
bool keep_awake_held();

}  // namespace qv
