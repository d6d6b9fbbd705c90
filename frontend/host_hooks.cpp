/*
 * Keeps one process-wide copy of the hook table, which each install replaces whole.
 */
#include "frontend/host_hooks.h"

namespace vx4k {

namespace {

HostHooks installed_hooks;

}  // namespace

void install_host_hooks(const HostHooks& hooks) { installed_hooks = hooks; }

const HostHooks& installed_host_hooks() { return installed_hooks; }

}  // namespace vx4k
