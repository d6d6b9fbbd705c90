/*
 * Turns a HostState into a test host and drives it one frame at a time. prepare_host has to come
 * first, because it installs the adapter and sizes the buffers that the other two rely on.
 */
#include "host_frames.h"

#include <zlib.h>

#include "frontend/game_frame.h"
#include "frontend/video.h"
#include "persist/persistence.h"

namespace vx4k {

void prepare_host(HostState& h, const Adapter& adapter, const std::filesystem::path& folder) {
  h.adapter = adapter;
  add_persistence_hooks(h.hooks);
  h.paths.folder = folder.string();
  h.paths.settings = (folder / "settings.ini").string();
  h.paths.states = (folder / "states").string();
  h.paths.nvram = (folder / "nvram").string();
  h.paths.screenshots = (folder / "screenshots").string();
  h.paths.movies = (folder / "movies").string();
  size_t pixels = static_cast<size_t>(adapter.width) * adapter.height;
  h.frame32.assign(pixels, 0);
  h.corrected.assign(pixels, 0);
  // Two samples per audio frame; an adapter that reports 0 frames still gets room for one.
  h.audio_buffer.assign(static_cast<size_t>(adapter.max_audio_frames > 0 ? adapter.max_audio_frames : 1) * 2, 0);
  h.features.effective.fill(true);
}

void run_host_frame(HostState& h, uint32_t live) {
  run_one_frame(h, [live](HostState&) { return live; });
}

uint32_t host_picture_hash(HostState& h) {
  fetch_frame(h);
  // The size is in pixels of 4 bytes, so a 320x240 picture hashes 307200 bytes.
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(h.frame32.data()), static_cast<uInt>(h.frame32.size() * 4)));
}

}  // namespace vx4k
