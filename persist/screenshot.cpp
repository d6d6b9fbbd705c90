/*
 * Saves the picture in frame32 as a PNG file, turned as the rotation setting says. The pixels are
 * converted and encoded in memory before the file is written, and a toast tells the player how it
 * went; running out of memory during the conversion is only logged.
 */
#include <cstdio>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "frontend/log.h"
#include "frontend/messages.h"
#include "frontend/platform/files.h"
#include "frontend/platform/system.h"
#include "persist/persistence.h"
#include "persist/png.h"

namespace vx4k {

void take_screenshot(HostState& h) {
  std::tm now = local_time(std::time(nullptr));
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "shot-%Y%m%d-%H%M%S", &now);
  char name[256];
  // The frame counter's last three digits tell apart shots taken within one second: frame 12345
  // adds 345.
  std::snprintf(name, sizeof name, "%s-%s-%03u.png", adapter_id(h), stamp,
                static_cast<unsigned>(h.loop.frames_since_start % 1000));
  size_t pixels = static_cast<size_t>(h.adapter.width) * static_cast<size_t>(h.adapter.height);
  // Without a full picture there is nothing to save, and converting it would read past the buffer.
  if (pixels == 0 || h.frame32.size() < pixels) return;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  try {
    rgb = picture_to_rgb(h.frame32.data(), h.adapter.width, h.adapter.height, h.settings.rotation, width, height);
  } catch (const std::bad_alloc&) {
    log_line("screenshot not taken: out of memory");
    return;
  }
  std::string path = join_path(h.paths.screenshots, name).value_or("");
  make_folders(h.paths.screenshots);
  if (!path.empty() && write_png(path, rgb.data(), width, height)) {
    // The folder too: a player who never opened the data folder would not know where to look.
    show_toast(h, "Screenshot saved: %s in %s", name, h.paths.screenshots.c_str());
  } else {
    show_toast(h, "Screenshot failed: %s", path.c_str());
  }
}

bool write_png(const std::string& path, const uint8_t* rgb, int width, int height) {
  // The encoder reports failure as an empty result, so in that case the path is not touched.
  std::vector<uint8_t> file = encode_png(rgb, width, height);
  return !file.empty() && write_file_safely(path, file.data(), file.size());
}

}  // namespace vx4k
