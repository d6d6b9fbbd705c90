#include "frontend/rom_activation.h"

#include <cstdio>

#include "frontend/host_state.h"
#include "frontend/log.h"

namespace vx4k {

bool activate_rom(HostState& h, const std::string& path) {
  h.loop.game_running = false;
  if (h.loop.game_ready && h.hooks.save_nvram_file) h.hooks.save_nvram_file(h);
  if (h.adapter.shutdown) h.adapter.shutdown();
  h.loop.game_ready = false;
  h.rom_warning.clear();
  if (path.empty()) {
    h.status = "No ROM selected.";
    return false;
  }
  char reason[512] = "";
  if (!h.adapter.load_rom || !h.adapter.load_rom(path.c_str(), reason, sizeof reason)) {
    h.status = reason;
    log_line("ROM %s rejected: %s", path.c_str(), reason);
    return false;
  }
  // A set loaded with a warning (another dump of the chips) leaves it in the reason buffer.
  h.rom_warning = reason;
  h.rom_path = path;
  h.versions.rom_paths[h.selected] = path;
  h.status.clear();
  h.loop.game_ready = true;
  if (h.hooks.load_nvram_file) h.hooks.load_nvram_file(h);
  h.menu.rescan_slots = true;
  log_line("ROM loaded: %s (fingerprint %08X)", path.c_str(), h.adapter.fingerprint ? h.adapter.fingerprint() : 0u);
  return true;
}

void activate_current_rom(HostState& h) {
  if (h.adapter.unplayable_reason) {
    h.status = h.adapter.unplayable_reason;
  } else if (!h.rom_path.empty()) {
    activate_rom(h, h.rom_path);
  } else {
    char text[512];
    if (h.app) {
      std::snprintf(text, sizeof text, "No ROM set for %s. Open ROM Configuration and pick %s.", h.adapter.title,
                    h.adapter.rom_name);
    } else {
      std::snprintf(text, sizeof text, "No ROM selected. Choose ROM Selection and pick %s.%s", h.adapter.rom_name, "");
    }
    h.status = text;
  }
}

}  // namespace vx4k
