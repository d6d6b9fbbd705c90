#pragma once
#include "base/adapter.h"

namespace vx4k {

// The three title records, built once per process from the title table and never changed after.
const Adapter* title_adapters();

}  // namespace vx4k
