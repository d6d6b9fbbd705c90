#include "allocation_limit.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> limit{SIZE_MAX};
std::atomic<size_t> refused_count{0};

void* allocate(size_t bytes) {
  if (bytes >= limit.load(std::memory_order_relaxed)) {
    refused_count.fetch_add(1, std::memory_order_relaxed);
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(bytes ? bytes : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

// The replaceable global forms; the nothrow and aligned ones of the library are built on these
// or on their own allocator, and free what they allocate themselves.
void* operator new(size_t bytes) { return allocate(bytes); }
void* operator new[](size_t bytes) { return allocate(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace vx4k::test {

AllocationLimit::AllocationLimit(size_t bytes) : refused_before_(refused_count.load()) { limit.store(bytes); }

AllocationLimit::~AllocationLimit() { limit.store(SIZE_MAX); }

size_t AllocationLimit::refused() const { return refused_count.load() - refused_before_; }

}  // namespace vx4k::test
