/*
 * Moves the host from one loaded game to another, be it another ROM for the same version or
 * another version. switch_version saves what belongs to the old version, shuts it down, brings in
 * the new one and goes through activate_current_rom, which either calls activate_rom or leaves a
 * status text. Of these functions only activate_rom sets game_ready to true.
 * start_on_usable_version asks start_version for a choice and switches when it differs from the
 * current version.
 */
#include "frontend/rom_activation.h"

#include <algorithm>
#include <cstdio>

#include "frontend/audio.h"
#include "frontend/host_main.h"
#include "frontend/host_state.h"
#include "frontend/input.h"
#include "frontend/log.h"
#include "frontend/messages.h"
#include "frontend/settings_io.h"
#include "frontend/video.h"

namespace vx4k {

// The save comes first because a successful load replaces the title the NVRAM belongs to.
bool activate_rom(HostState& h, const std::string& path) {
  if (h.loop.game_ready && h.hooks.save_nvram_file) h.hooks.save_nvram_file(h);
  if (path.empty()) {
    h.loop.game_running = false;
    if (h.adapter.shutdown) h.adapter.shutdown();
    h.loop.game_ready = false;
    h.rom_warning.clear();
    h.status = "No ROM selected.";
    return false;
  }
  char reason[512] = "";
  if (!h.adapter.load_rom || !h.adapter.load_rom(path.c_str(), reason, sizeof reason)) {
    // The adapter keeps the title it had loaded, so a game that was ready stays ready.
    h.status = reason;
    log_line("ROM %s rejected: %s", path.c_str(), reason);
    return false;
  }
  // Cleared only once the load has succeeded, so a rejected ROM leaves a running game running.
  h.loop.game_running = false;
  // A set loaded with a warning (another dump of the chips) leaves it in the reason buffer.
  h.rom_warning = reason;
  h.rom_path = path;
  // The version's record gets the path too, since switch_version takes it from there when this
  // version comes back.
  h.versions.rom_paths[h.selected] = path;
  h.status.clear();
  h.loop.game_ready = true;
  if (h.hooks.load_nvram_file) h.hooks.load_nvram_file(h);
  h.menu.rescan_slots = true;
  log_line("ROM loaded: %s (fingerprint %08X)", path.c_str(), h.adapter.fingerprint ? h.adapter.fingerprint() : 0u);
  return true;
}

namespace {

// The settings that belong to a version: its DIP words, its input bindings and its game-information
// gadgets, each from its defaults and then the file's keys.
void load_version_settings(HostState& h) {
  // The file is applied to fresh settings and to a copy of the records, and just the three
  // per-version groups are taken over. Applied directly, it would also replace the display, audio
  // and path values in use.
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
  // Must run before use_version, because the keys for DIP words, inputs and gadgets are named by
  // the current adapter.
  save_settings(h);
  if (h.loop.game_ready && h.hooks.save_nvram_file) h.hooks.save_nvram_file(h);
  if (h.hooks.stop_movie) h.hooks.stop_movie(h);

  if (h.adapter.shutdown) h.adapter.shutdown();
  h.loop.game_ready = false;
  h.loop.game_running = false;
  h.loop.paused = false;

  // Noted before use_version replaces the adapter, so that texture and audio are rebuilt only when
  // they differ.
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

  // Blanks the picture, or the old version's last frame would remain when no ROM loads.
  std::fill(h.frame32.begin(), h.frame32.end(), 0u);
  upload_frame(h);
  if (h.window) SDL_SetWindowTitle(h.window, window_title(h).c_str());
  save_settings(h);
  log_line("version: %s (%s)", h.adapter.title, h.adapter.id);
  const char* noun = h.app->item_noun && h.app->item_noun[0] ? h.app->item_noun : "Version";
  show_toast(h, "%s: %s", noun, h.adapter.title);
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

// Asks at most once per index, as the check may read a whole set: with remembered 2 and count 4
// the order is 2, 0, 1, 3.
int start_version(int remembered, int count, const std::function<bool(int)>& usable) {
  if (usable(remembered)) return remembered;
  for (int i = 0; i < count; ++i) {
    if (i != remembered && usable(i)) return i;
  }
  return remembered;
}

void start_on_usable_version(HostState& h) {
  if (!h.app || h.options.version_given || !h.options.rom_path.empty()) return;
  const int count = std::min(h.app->adapter_count, kMaxAdapters);
  const int chosen = start_version(h.selected, count, [&](int i) {
    // Relies on the current version's activation having been tried already: game_ready holds its
    // result.
    if (i == h.selected) return h.loop.game_ready;
    const Adapter& a = h.app->adapters[i];
    const std::string& path = h.versions.rom_paths[i];
    if (a.unplayable_reason || path.empty()) return false;
    // The complete check keeps the set it read for the activation that follows.
    const auto check = a.stage_rom ? a.stage_rom : a.validate_rom;
    char reason[512] = "";
    return check && check(path.c_str(), reason, sizeof reason) != 0;
  });
  if (chosen == h.selected) return;
  log_line("no usable ROM set for %s; starting with %s, whose set is ready", h.adapter.title,
           h.app->adapters[chosen].title);
  switch_version(h, chosen);
}

}  // namespace vx4k
