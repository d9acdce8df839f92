// The program's entry after main: builds the configuration on a thread with an 8 MiB stack,
// builds the application and runs the event loop on the calling (main) thread.
#pragma once

namespace qv {

// Does not return: the process exits with the event loop's exit code.
[[noreturn]] void run(int argc, char** argv);

}  // namespace qv
