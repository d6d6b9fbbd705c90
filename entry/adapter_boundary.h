#pragma once
// The adapter table is a C interface: the host calls it through plain function pointers and
// expects flags and texts back, never an exception. Every callback that can allocate runs its
// body through `guarded`, which turns an exception (in practice memory running out) into one
// log line and the callback's failure result.

#include <exception>
#include <new>
#include <stdexcept>

#include "frontend/log.h"

namespace vx4k {

/// Returns body(), or, when it throws, logs the failure under the callback's name and returns
/// failed(). `failed` must not throw: it runs while memory may still be short.
template <class Body, class Failed>
auto guarded(const char* callback, Body&& body, Failed&& failed) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    log_line("%s: out of memory", callback);
  } catch (const std::length_error&) {
    log_line("%s: out of memory", callback);
  } catch (const std::exception& error) {
    log_line("%s failed: %s", callback, error.what());
  } catch (...) {
    log_line("%s failed", callback);
  }
  return failed();
}

}  // namespace vx4k
