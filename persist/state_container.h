#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/adapter.h"

namespace vx4k {

// The ".fest" save-state container: the adapter's opaque state blob wrapped with the title, the
// core version, the ROM fingerprint, the time of saving, the frame count, a half-size RGB565
// thumbnail and a CRC-32 over everything.

constexpr uint32_t kStateContainerVersion = 2;

struct StateInfo {
  int64_t saved_at = 0;
  uint32_t frame_count = 0;
  int thumbnail_width = 0;
  int thumbnail_height = 0;
  std::vector<uint16_t> thumbnail;  // RGB565, filled once the whole file checked out
};

// Calls the adapter's `save_state` and wraps its blob; `picture` is the last `get_frame32` picture.
// False (and `out` untouched) when the adapter produced no state.
bool write_state_container(const Adapter& adapter, const uint32_t* picture, uint32_t frame_count, int64_t saved_at,
                           std::vector<uint8_t>& out);

// write_state_container in two steps, for a state whose blob is finished later: the container up
// to the payload length, then the rest around the blob. The second step touches neither the
// adapter nor the host, so it may run on any thread. Both throw std::bad_alloc when memory runs out.
std::vector<uint8_t> container_head(const Adapter& adapter, const uint32_t* picture, uint32_t frame_count,
                                    int64_t saved_at);
void complete_container(std::vector<uint8_t>& head, const void* blob, size_t length);

struct ContainerPayload {
  size_t offset = 0;
  uint32_t length = 0;
};

// Checks a container against the running adapter (and, when `app` is given, names the version a
// foreign state belongs to). On failure writes the reason into `error` and returns false; the
// running machine is never touched.
bool read_state_container(const uint8_t* data, size_t size, const Adapter& adapter, const FrontendApp* app,
                          StateInfo* info, ContainerPayload& payload, char* error, size_t capacity);

// RGB565 of a 0x00RRGGBB pixel.
inline uint16_t rgb565(uint32_t p) {
  return static_cast<uint16_t>(((p >> 19) << 11) | (((p >> 10) & 0x3F) << 5) | ((p >> 3) & 0x1F));
}

}  // namespace vx4k
