// Replaces the allocation functions (operator new and the malloc family) with counting ones,
// forwarding to glibc's own allocator. The counter is one relaxed atomic: benchmarks compare
// it before and after a measured loop.
#include "support/alloc_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <new>

extern "C" {
// Allocation calls add one to a call total and their requested size to a byte total, then go on to
// these glibc entry points. Calling them directly, and not malloc, keeps the replacements from
// calling themselves. Since the blocks all come from the same heap, free and the delete operators
// can share one release function. The totals are never reset or lowered by a release, so a reader
// takes the difference of two readings.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
// Both totals are constant-initialised, so allocations made by other static constructors are
// already counted correctly.
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_bytes{0};

// relaxed: counts, read only after the measured work has finished.
void count(std::size_t bytes) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  g_bytes.fetch_add(bytes, std::memory_order_relaxed);
}

void* new_impl(std::size_t size, std::size_t align) {
  count(size);
  // A new of zero bytes must still return a non-null pointer. The count above keeps the requested
  // 0.
  if (size == 0) size = 1;
  // Plain new passes 0 and takes the malloc path. Where max_align_t is 16, an alignment of 32 goes
  // to memalign.
  void* p = align > alignof(std::max_align_t) ? __libc_memalign(align, size) : __libc_malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}
}  // namespace

namespace qv::bench {
uint64_t allocation_count() { return g_allocations.load(std::memory_order_relaxed); }
uint64_t allocated_bytes() { return g_bytes.load(std::memory_order_relaxed); }
}  // namespace qv::bench

extern "C" {
void* malloc(size_t size) {
  count(size);
  return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
  count(n * size);
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
  // Adds the whole new size, not the growth: going from 100 to 150 bytes adds 150.
  count(size);
  return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
void* aligned_alloc(size_t align, size_t size) {
  count(size);
  return __libc_memalign(align, size);
}
void* memalign(size_t align, size_t size) {
  count(size);
  return __libc_memalign(align, size);
}
int posix_memalign(void** out, size_t align, size_t size) {
  count(size);
  void* p = __libc_memalign(align, size);
  // The error is the return value, and the caller's pointer is left untouched on failure.
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}

void* operator new(std::size_t size) { return new_impl(size, 0); }
void* operator new[](std::size_t size) { return new_impl(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return new_impl(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return new_impl(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // An exception leaving a noexcept function would end the program, so bad_alloc becomes null
  // here.
  try { return new_impl(size, 0); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try { return new_impl(size, 0); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }
// glibc's free also accepts memalign blocks, so the alignment can be ignored.
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { __libc_free(p); }
