#pragma once
#include <cstdint>
#include <filesystem>

#include "frontend/host_state.h"

namespace vx4k {

// Prepares a host record for persistence tests: the data folders under `folder`, the picture
// buffers of the adapter's size, every feature on and the persistence hooks installed.
void prepare_host(HostState& h, const Adapter& adapter, const std::filesystem::path& folder);

// One frame through the host's own frame code, with `live` as the word of the controls.
void run_host_frame(HostState& h, uint32_t live);

// A hash of the host's picture after fetching it from the adapter.
uint32_t host_picture_hash(HostState& h);

}  // namespace vx4k
