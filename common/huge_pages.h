// Large sample arrays (stems, decoded tracks) on transparent huge pages: the first touch of a
// 5-minute track's five stems is 529 MB, which at one page fault per 4 KiB costs more than the
// separation's arithmetic in a virtual machine. Any thread; never the audio thread.
#pragma once

#include <cstddef>
#include <vector>

namespace qv {

// Asks the kernel to back the 2 MiB-aligned part of [data, data + bytes) with huge pages when
// it is first touched. A hint: without transparent huge pages nothing changes.
void advise_huge_pages(const void* data, size_t bytes);

// `values` resized to `count` zeros, its new storage advised before it is touched.
// Throws std::bad_alloc as resize does.
template <class T>
void resize_on_huge_pages(std::vector<T>& values, size_t count) {
  values.reserve(count);
  advise_huge_pages(values.data(), count * sizeof(T));
  values.resize(count);
}

}  // namespace qv
