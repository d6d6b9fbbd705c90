/*
 * Moves the settings between the host state and the settings file. Loading lays the file's keys
 * over the defaults, and saving sends copies back through the same IniFile object. The resets
 * start from fresh defaults and end in a save.
 */
#include "frontend/settings_io.h"

#include <cstdlib>

#include "frontend/audio.h"
#include "frontend/host_state.h"
#include "frontend/log.h"
#include "frontend/messages.h"
#include "frontend/video.h"

namespace vx4k {

SettingsContext settings_context(const HostState& h) {
  bool deck = std::getenv("SteamDeck") || std::getenv("STEAM_DECK");
  return {&h.adapter, h.app, deck};
}

void load_settings(HostState& h) {
  SettingsContext context = settings_context(h);
  h.settings = default_settings(context);
  h.ini.load(h.paths.settings);
  h.versions.selected = h.selected;
  apply_ini(h.settings, h.versions, h.ini, context);
  h.rom_path = h.versions.rom_paths[h.selected];
}

bool save_settings(HostState& h) {
  // The live path belongs to the selected version, so it goes into that version's record before
  // the records are copied.
  h.versions.rom_paths[h.selected] = h.rom_path;
  h.versions.selected = h.selected;
  Settings settings = h.settings;
  VersionRecords versions = h.versions;
  // Works on copies, so the stored values reach the file while the running host keeps its command
  // line values.
  keep_stored_values(h.overrides, settings, versions);
  store_ini(settings, versions, h.ini, settings_context(h));
  if (h.ini.save(h.paths.settings)) return true;
  log_line("could not write settings to %s", h.paths.settings.c_str());
  return false;
}

void restore_default_controls(HostState& h) {
  Settings defaults = default_settings(settings_context(h));
  h.settings.bindings = defaults.bindings;
  h.settings.input.deadzone = defaults.input.deadzone;
  h.settings.input.menu_combo = defaults.input.menu_combo;
  save_settings(h);
  show_toast(h, "Default controls restored");
}

void reset_all_settings(HostState& h) {
  h.settings = default_settings(settings_context(h));
  // The colour table is built from brightness and gamma, so upload_frame must rebuild it.
  h.video.colours_dirty = true;
  apply_filter(h);
  apply_vsync(h);
  apply_window_mode(h);
  reopen_audio(h);
  save_settings(h);
}

}  // namespace vx4k
