// One function per menu page; draw_menu_page calls the top page's.
#pragma once

#include "frontend/draw.h"
#include "frontend/host_state.h"
#include "frontend/menu.h"
#include "frontend/messages.h"
#include "frontend/rom_activation.h"
#include "frontend/settings_io.h"
#include "frontend/video.h"

namespace vx4k {

void draw_menu_page(HostState& h);

inline bool several_versions(const HostState& h) { return h.app && h.app->adapter_count > 1; }
// "Game" wording when the application names its items, "Version" wording otherwise.
inline bool game_wording(const HostState& h) { return h.app && h.app->item_noun && h.app->item_noun[0]; }
inline bool save_states(const HostState& h) { return h.features.effective[kFeatureSaveStates]; }

// The menu with the main page alone.
void show_main_page(HostState& h);

void page_main(HostState& h);
void page_pause(HostState& h);
void page_display(HostState& h);
void page_audio(HostState& h);
void page_controls(HostState& h);
void page_player_controllers(HostState& h);
void page_hotkeys(HostState& h);
void page_gameplay(HostState& h);
void page_gadgets(HostState& h);
void page_gadget_editor(HostState& h);
void page_extras(HostState& h);
void page_about(HostState& h);
void page_save_state(HostState& h);
void page_load_state(HostState& h);
void page_version_select(HostState& h);
void page_rom_config(HostState& h);
void page_confirm(HostState& h);
void page_error(HostState& h);
void page_capture(HostState& h);
// A key, button or stick answer while the capture page is on top; true when it used the event.
bool capture_event(HostState& h, const SDL_Event& e);

// The hooks the interface supplies to the host (font, pages, capture, overlays).
void install_ui_hooks(HostHooks& hooks);

}  // namespace vx4k
