#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "frontend/host.h"
#include "frontend/log.h"
#include "frontend/platform/files.h"

namespace vx4k {

namespace {

constexpr size_t kToastCapacity = 160;
constexpr size_t kErrorTextCapacity = 700;
constexpr size_t kErrorTitleCapacity = 64;
constexpr size_t kQuestionCapacity = 256;

std::string format_bounded(size_t capacity, const char* format, va_list arguments) {
  std::vector<char> text(capacity);
  std::vsnprintf(text.data(), capacity, format, arguments);
  return text.data();
}

void halt_game_io(HostState& h) {
  clear_input_state(h);
  h.audio.clear();
}

}  // namespace

void show_toast(HostState& h, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  h.toast = format_bounded(kToastCapacity, format, arguments);
  va_end(arguments);
  h.toast_expiry = h.clock->now() + 2 * h.frequency;
  log_line("%s", h.toast.c_str());
}

void show_error(HostState& h, const char* title, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  h.menu.error_text = format_bounded(kErrorTextCapacity, format, arguments);
  va_end(arguments);
  h.menu.error_title = std::string(title).substr(0, kErrorTitleCapacity - 1);
  log_line("%s: %s", h.menu.error_title.c_str(), h.menu.error_text.c_str());
  if (!h.loop.menu_open) open_menu(h, kPageMain);
  push_page(h, kPageError);
}

void ask_confirm(HostState& h, int kind, int value, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  h.menu.confirm_question = format_bounded(kQuestionCapacity, format, arguments);
  va_end(arguments);
  h.menu.confirm_kind = kind;
  h.menu.confirm_value = value;
  push_page(h, kPageConfirm);
}

void push_page(HostState& h, int page) {
  if (h.menu.depth >= kMenuStackDepth) return;
  h.menu.stack[h.menu.depth++] = page;
  h.menu.opened_at = h.clock->now();
}

void pop_page(HostState& h) {
  if (h.menu.depth > 0) --h.menu.depth;
  h.menu.opened_at = h.clock->now();
}

void clear_input_state(HostState& h) {
  clear_input_runtime(h.input);
  h.last_sent_input = 0;
  if (h.loop.game_ready && h.adapter.set_inputs) h.adapter.set_inputs(0);
}

void open_menu(HostState& h, int page) {
  h.loop.menu_open = true;
  h.menu.depth = 0;
  push_page(h, page);
  halt_game_io(h);
  h.audio.pause(true);
  if (page == kPageSaveState || page == kPageLoadState) h.menu.rescan_slots = true;
}

void close_menu(HostState& h) {
  h.loop.menu_open = false;
  h.menu.depth = 0;
  clear_input_state(h);
  h.input.blocked_until_released = true;
  h.loop.accumulator_ms = 0;
  h.loop.last_turn = h.clock->now();
  h.audio.pause(false);
}

void start_new_game(HostState& h) {
  if (h.hooks.stop_movie) h.hooks.stop_movie(h);
  if (h.adapter.set_dip_switches) h.adapter.set_dip_switches(h.settings.dip_words.data());
  if (h.adapter.reset) h.adapter.reset();
  h.loop.game_running = true;
  if (h.app) {
    h.versions.last_played[h.selected] = static_cast<long long>(std::time(nullptr));
    save_settings(h);
  }
  h.loop.paused = false;
  h.loop.frames_since_start = 0;
  clear_input_state(h);
  h.input.blocked_until_released = true;
  h.audio.clear();
  if (h.hooks.reset_rewind) h.hooks.reset_rewind(h);
  h.loop.accumulator_ms = 0;
}

bool activate_rom(HostState& h, const std::string& path) {
  h.loop.game_running = false;
  if (h.loop.game_ready && h.hooks.save_nvram_file) h.hooks.save_nvram_file(h);
  if (h.adapter.shutdown) h.adapter.shutdown();
  h.loop.game_ready = false;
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
  h.rom_path = path;
  h.versions.rom_paths[h.selected] = path;
  h.status.clear();
  h.loop.game_ready = true;
  if (h.hooks.load_nvram_file) h.hooks.load_nvram_file(h);
  h.menu.rescan_slots = true;
  log_line("ROM loaded: %s (fingerprint %08X)", path.c_str(), h.adapter.fingerprint ? h.adapter.fingerprint() : 0u);
  return true;
}

const char* product_title(const HostState& h) {
  const char* title = h.app && h.app->product_title ? h.app->product_title : h.adapter.title;
  return title ? title : "";
}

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
  h.versions.rom_paths[h.selected] = h.rom_path;
  h.versions.selected = h.selected;
  store_ini(h.settings, h.versions, h.ini, settings_context(h));
  if (h.ini.save(h.paths.settings)) return true;
  log_line("could not write settings to %s", h.paths.settings.c_str());
  return false;
}

void restore_default_controls(HostState& h) {
  h.settings.bindings = default_bindings(h.adapter);
  h.settings.input.deadzone = 30;
  h.settings.input.menu_combo = 0;
  save_settings(h);
  show_toast(h, "Default controls restored");
}

void reset_all_settings(HostState& h) {
  h.settings = default_settings(settings_context(h));
  h.video.colours_dirty = true;
  apply_filter(h);
  apply_vsync(h);
  apply_window_mode(h);
  reopen_audio(h);
  save_settings(h);
}

void reopen_audio(HostState& h) {
  h.audio.open({h.settings.audio_device, h.settings.latency_ms, h.adapter.sample_rate}, h.loop.menu_open);
}

}  // namespace vx4k
