// ROM states of every version and the choice of another one in the version selection.
#include <algorithm>
#include <cstdio>

#include "frontend/host_main.h"
#include "frontend/rom_activation.h"
#include "ui/menu.h"
#include "ui/pages.h"
#include "ui/rom_select.h"

namespace vx4k {

// Fills one row per adapter, up to kMaxAdapters, by testing from the strongest verdict down:
// unplayable, no path, already loaded, then validated. Without an app the rows keep their previous
// contents.
void refresh_rom_states(HostState& h) {
  UiState& ui = ui_state(h);
  if (!h.app) return;
  // The loop reads paths only from this table, so the selected version's current path must be
  // copied in first, or its row would be judged by an old one.
  h.versions.rom_paths[h.selected] = h.rom_path;
  for (int i = 0; i < h.app->adapter_count && i < kMaxAdapters; ++i) {
    const Adapter& adapter = h.app->adapters[i];
    const std::string& path = h.versions.rom_paths[i];
    VersionRom& rom = ui.roms[i];
    rom.text.clear();
    const Profile profile = version_profile(h, i);
    rom.accent = accent_colour(kAccentPerProfile, profile.loaded ? profile.accent.c_str() : nullptr);
    rom.manufacturer = profile.loaded ? profile.manufacturer : "";
    rom.year = profile.loaded ? profile.year : "";
    if (adapter.unplayable_reason) {
      rom.state = kRomNotPlayable;
      rom.text = adapter.unplayable_reason;
    } else if (path.empty()) {
      rom.state = kRomNotSet;
      char text[300];
      std::snprintf(text, sizeof text, "No ROM set configured (expected %s).", adapter.rom_name);
      rom.text = text;
    } else if (i == h.selected && h.loop.game_ready) {
      // A ready game needs no second validation; its row shows the warning already held in the
      // host state.
      rom.state = kRomReady;
      rom.text = h.rom_warning;
    } else {
      // Starts empty so that an adapter without a validator ends as not usable with blank text
      // instead of uninitialised bytes.
      char reason[300] = "";
      if (adapter.validate_rom && adapter.validate_rom(path.c_str(), reason, sizeof reason)) {
        rom.state = kRomReady;
        rom.text = reason;  // the warning of a set that is not the known dump, else empty
      } else {
        rom.state = kRomNotUsable;
        rom.text = reason;
      }
    }
  }
}

// With a game running this only opens the confirmation, passing index along, and nothing is
// switched here.
void choose_version(HostState& h, int index) {
  if (h.loop.game_running) {
    ask_confirm(h, kConfirmSwitchVersion, index,
                h.settings.autosave_menu ? "Switch to %s? This game ends and is autosaved first."
                                         : "Switch to %s? Unsaved progress in this game will be lost.",
                h.app->adapters[index].title ? h.app->adapters[index].title : "");
    return;
  }
  switch_version(h, index);
  show_main_page(h);
  ui_state(h).cursor[kPageMain] = 0;
}

}  // namespace vx4k
