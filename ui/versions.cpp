// ROM states of every version and switching from one version to another.
#include <algorithm>
#include <cstdio>

#include "frontend/audio.h"
#include "frontend/host_main.h"
#include "frontend/input.h"
#include "frontend/log.h"
#include "frontend/rom_activation.h"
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
      rom.state = kRomReady;
      rom.text = h.rom_warning;
    } else {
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

namespace {

// The settings that belong to a version: its DIP words, its input bindings and its game-information
// gadgets, each from its defaults and then the file's keys.
void load_version_settings(HostState& h) {
  const SettingsContext context = settings_context(h);
  Settings fresh = default_settings(context);
  VersionRecords versions = h.versions;
  apply_ini(fresh, versions, h.ini, context);
  h.settings.dip_words = fresh.dip_words;
  h.settings.bindings = fresh.bindings;
  h.settings.info_gadgets = fresh.info_gadgets;
}

}  // namespace

void switch_version(HostState& h, int index) {
  if (!h.app || index < 0 || index >= h.app->adapter_count) return;
  save_settings(h);
  if (h.loop.game_ready && h.hooks.save_nvram_file) h.hooks.save_nvram_file(h);
  if (h.hooks.stop_movie) h.hooks.stop_movie(h);

  if (h.adapter.shutdown) h.adapter.shutdown();
  h.loop.game_ready = false;
  h.loop.game_running = false;
  h.loop.paused = false;

  const int old_width = h.adapter.width, old_height = h.adapter.height;
  const double old_rate = h.adapter.sample_rate;
  use_version(h, index);
  load_version_settings(h);
  if (h.adapter.width != old_width || h.adapter.height != old_height) recreate_game_texture(h);
  if (h.adapter.sample_rate != old_rate) reopen_audio(h);

  h.rom_path = h.versions.rom_paths[index];
  if (h.hooks.reset_rewind) h.hooks.reset_rewind(h);
  clear_input_state(h);
  h.input.blocked_until_released = true;
  h.audio.clear();
  if (h.hooks.free_thumbnails) h.hooks.free_thumbnails(h);
  h.menu.rescan_slots = true;

  activate_current_rom(h);

  std::fill(h.frame32.begin(), h.frame32.end(), 0u);
  upload_frame(h);
  if (h.window) SDL_SetWindowTitle(h.window, window_title(h).c_str());
  save_settings(h);
  log_line("version: %s (%s)", h.adapter.title, h.adapter.id);
  const char* noun = h.app->item_noun && h.app->item_noun[0] ? h.app->item_noun : "Version";
  show_toast(h, "%s: %s", noun, h.adapter.title);
}

}  // namespace vx4k
