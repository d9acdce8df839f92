// madvise(MADV_HUGEPAGE) over the whole 2 MiB blocks inside a buffer.
#include "common/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace qv {

void advise_huge_pages(const void* data, size_t bytes) {
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const auto start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (start + bytes) & ~(kHugePage - 1);
  if (data == nullptr || end <= first) return;
  (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);  // a hint; failure changes nothing
}

}  // namespace qv
