// The lock a mix recording's file carries while its recorder writes it, so that the start-up
// repair of another program sharing the folder leaves it alone. Taken by the recorder when it
// creates the file (command thread) and tried by the repair (start-up thread).
#pragma once

namespace qv {

// Takes the write lock over the whole open file `fd` without waiting. False when another open
// description of the file holds it, or the file system keeps no locks.
bool try_lock_recording_file(int fd);

}  // namespace qv
