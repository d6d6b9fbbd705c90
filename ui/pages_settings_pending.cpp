// Placeholders for the settings pages, which are written separately; each leaves at once.
#include "ui/pages.h"

namespace vx4k {

void page_display(HostState& h) { pop_page(h); }
void page_audio(HostState& h) { pop_page(h); }
void page_controls(HostState& h) { pop_page(h); }
void page_player_controllers(HostState& h) { pop_page(h); }
void page_hotkeys(HostState& h) { pop_page(h); }
void page_gameplay(HostState& h) { pop_page(h); }
void page_gadgets(HostState& h) { pop_page(h); }
void page_gadget_editor(HostState& h) { pop_page(h); }
void page_extras(HostState& h) { pop_page(h); }

}  // namespace vx4k
