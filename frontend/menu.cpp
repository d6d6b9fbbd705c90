/*
 * Controls the menu's page stack and the handover between menu and game. Opening, closing and
 * starting anew each clear the input state, so that nothing held in one carries over as a press in
 * the other.
 */
#include "frontend/menu.h"

#include <ctime>

#include "frontend/host_state.h"
#include "frontend/input.h"
#include "frontend/messages.h"
#include "frontend/settings_io.h"

namespace vx4k {

namespace {

void halt_game_io(HostState& h) {
  clear_input_state(h);
  h.audio.clear();
}

}  // namespace

void push_page(HostState& h, int page) {
  // A push onto a full stack is ignored and the current page stays on top.
  if (h.menu.depth >= kMenuStackDepth) return;
  h.menu.stack[h.menu.depth++] = page;
  h.menu.opened_at = h.clock->now();
}

void pop_page(HostState& h) {
  if (h.menu.depth > 0) --h.menu.depth;
  h.menu.opened_at = h.clock->now();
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
  // Keeps the button that closed the menu from acting in the game until all bound inputs are
  // released.
  h.input.blocked_until_released = true;
  h.loop.accumulator_ms = 0;
  // Restarts the clock so the time spent in the menu is not made up with extra frames.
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
  if (!h.rom_warning.empty()) show_toast(h, "%s", h.rom_warning.c_str());
}

}  // namespace vx4k
