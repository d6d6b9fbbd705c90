#pragma once
// Vectors for the large images (ROM regions, a zip archive read whole) that are filled right
// after they are made: their bytes are not zeroed first, and the memory is asked for in huge
// pages, so a 132 MiB image costs one pass of writes instead of a fill, a copy and a fault
// every 4 KiB.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "base/platform.h"

namespace vx4k {

template <class T>
struct LargeBufferAllocator {
  using value_type = T;
  static constexpr size_t kAlignment = size_t{2} << 20;  // huge pages on x86-64

  LargeBufferAllocator() = default;
  template <class U>
  LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {}

  T* allocate(size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < kAlignment) return static_cast<T*>(::operator new(bytes));
    void* data = ::operator new(bytes, std::align_val_t{kAlignment});
    advise_huge_pages(data, bytes);
    return static_cast<T*>(data);
  }
  void deallocate(T* data, size_t count) noexcept {
    if (count * sizeof(T) < kAlignment)
      ::operator delete(data);
    else
      ::operator delete(data, std::align_val_t{kAlignment});
  }
  /// Elements made by resize are left as the memory has them.
  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(static_cast<Args&&>(args)...);
  }
  friend bool operator==(const LargeBufferAllocator&, const LargeBufferAllocator&) { return true; }
};

/// Bytes that resize() leaves unset.
using LargeBytes = std::vector<uint8_t, LargeBufferAllocator<uint8_t>>;

}  // namespace vx4k
