// Counts every heap allocation of the process (operator new and malloc families), so that
// benchmarks can report how many allocations a hot path makes; the audio paths must make none.
#pragma once

#include <cstdint>

namespace qv::bench {

// Allocations made by any thread since the process started.
uint64_t allocation_count();
// Bytes asked for by those allocations (a realloc counts its new size).
uint64_t allocated_bytes();

}  // namespace qv::bench
