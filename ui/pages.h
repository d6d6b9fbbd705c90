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
void page_confirm(HostState& h);
void page_error(HostState& h);
void page_capture(HostState& h);
// A key, button or stick answer while the capture page is on top; true when it used the event.
bool capture_event(HostState& h, const SDL_Event& e);

// The hooks the interface supplies to the host (font, pages, capture, overlays).
void install_ui_hooks(HostHooks& hooks);

}  // namespace vx4k
