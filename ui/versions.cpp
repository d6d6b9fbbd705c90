// ROM states of every version and switching from one version to another.
#include <cstdio>

#include "frontend/log.h"
#include "ui/menu.h"
#include "ui/rom_select.h"

namespace vx4k {

void refresh_rom_states(HostState& h) {
  UiState& ui = ui_state(h);
  if (!h.app) return;
  h.versions.rom_paths[h.selected] = h.rom_path;
  for (int i = 0; i < h.app->adapter_count && i < kMaxAdapters; ++i) {
    const Adapter& adapter = h.app->adapters[i];
    const std::string& path = h.versions.rom_paths[i];
    VersionRom& rom = ui.roms[i];
    rom.text.clear();
    if (adapter.unplayable_reason) {
      rom.state = kRomNotPlayable;
      rom.text = adapter.unplayable_reason;
    } else if (path.empty()) {
      rom.state = kRomNotSet;
      char text[300];
      std::snprintf(text, sizeof text, "No ROM set configured (expected %s).", adapter.rom_name);
      rom.text = text;
    } else if (i == h.selected && h.loop.game_ready) {
      rom.state = kRomReady;
    } else {
      char reason[300] = "";
      if (adapter.validate_rom && adapter.validate_rom(path.c_str(), reason, sizeof reason)) {
        rom.state = kRomReady;
      } else {
        rom.state = kRomNotUsable;
        rom.text = reason;
      }
    }
  }
}

}  // namespace vx4k
