#pragma once
// Memory running out, on demand. A test program that compiles allocation_limit.cpp in (it is no
// part of the shared support library) gets a global operator new that refuses, while an
// AllocationLimit is alive, every request of at least the given size.

#include <cstddef>

namespace vx4k::test {

class AllocationLimit {
 public:
  /// From now on operator new throws std::bad_alloc for requests of `bytes` or more.
  explicit AllocationLimit(size_t bytes);
  /// Lifts the limit.
  ~AllocationLimit();
  AllocationLimit(const AllocationLimit&) = delete;
  AllocationLimit& operator=(const AllocationLimit&) = delete;

  /// Requests refused since this limit was set.
  size_t refused() const;

 private:
  size_t refused_before_;
};

}  // namespace vx4k::test
