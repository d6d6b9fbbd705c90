#include <algorithm>

#include "ui/gadgets.h"
#include "ui/menu.h"
#include "ui/pages.h"
#include "ui/rom_select.h"

namespace vx4k {

namespace {

bool is_dialog(int page) { return page == kPageConfirm || page == kPageError || page == kPageCapture; }

void draw_page_by_id(HostState& h, int page) {
  switch (page) {
    case kPageMain: page_main(h); break;
    case kPagePause: page_pause(h); break;
    case kPageDisplay: page_display(h); break;
    case kPageAudio: page_audio(h); break;
    case kPageControls: page_controls(h); break;
    case kPagePlayerControllers: page_player_controllers(h); break;
    case kPageHotkeys: page_hotkeys(h); break;
    case kPageGameplay: page_gameplay(h); break;
    case kPageGadgets: page_gadgets(h); break;
    case kPageGadgetEditor: page_gadget_editor(h); break;
    case kPageExtras: page_extras(h); break;
    case kPageAbout: page_about(h); break;
    case kPageSaveState: page_save_state(h); break;
    case kPageLoadState: page_load_state(h); break;
    case kPageRomBrowser: page_rom_browser(h); break;
    case kPageVersionSelect: page_version_select(h); break;
    case kPageRomConfig: page_rom_config(h); break;
    case kPageConfirm: page_confirm(h); break;
    case kPageError: page_error(h); break;
    case kPageCapture: page_capture(h); break;
    default: break;
  }
}

bool on_stack(const HostState& h, int page) {
  for (int i = 0; i < h.menu.depth; ++i) {
    if (h.menu.stack[i] == page) return true;
  }
  return false;
}

// A dropped file always goes to the current version, whichever one the browser last picked for.
void offer_dropped_path(HostState& h, const char* path) {
  ui_state(h).browser_target = h.selected;
  ui_state(h).browser_selects_version = false;
  offer_rom_path(h, path ? path : "");
}

bool build_font(HostState& h) { return ui_state(h).font.build(h.renderer).empty(); }

void release_ui(HostState& h) {
  if (h.ui) h.ui->font.release();
  h.ui.reset();
}

}  // namespace

void draw_menu_page(HostState& h) {
  UiState& ui = ui_state(h);
  const int top = h.menu.top();
  if (top < 0 || top >= kPageCount) return;
  // The browser's listing lives only while its page is on the stack, however the page was left.
  if ((ui.listing_loaded || ui.drive_mode) && !on_stack(h, kPageRomBrowser)) free_browser(h);
  if (h.menu.opened_at != ui.seen_opened_at || h.menu.depth != ui.seen_depth || top != ui.seen_top) {
    ui.highlight_y = -1;
    // A page that comes up anew settles its cursor; one returned to (the stack is what it was below
    // the pages that left) keeps it where the player left it.
    const bool returned = h.menu.depth < ui.seen_depth &&
                          std::equal(h.menu.stack.begin(), h.menu.stack.begin() + h.menu.depth, ui.seen_stack.begin());
    ui.settle_top = !returned;
    ui.seen_stack = h.menu.stack;
    if (top == kPageConfirm) ui.confirm_choice = 1;
    ui.seen_opened_at = h.menu.opened_at;
    ui.seen_depth = h.menu.depth;
    ui.seen_top = top;
  }
  // A dialog shows the page it was asked from beneath it; that page sees none of this turn's signals.
  if (is_dialog(top)) {
    for (int i = h.menu.depth - 2; i >= 0; --i) {
      const int below = h.menu.stack[i];
      if (is_dialog(below)) continue;
      const MenuSignals signals = h.signals;
      h.signals = MenuSignals{};
      ui.drawing_top = false;
      ui.page = below;
      draw_page_by_id(h, below);
      h.signals = signals;
      break;
    }
  }
  ui.drawing_top = true;
  ui.page = top;
  draw_page_by_id(h, top);
  ui.drawing_top = false;
}

void install_ui_hooks(HostHooks& hooks) {
  hooks.build_font = build_font;
  hooks.draw_page = draw_menu_page;
  hooks.draw_gadgets = draw_gadgets;
  hooks.draw_overlays = draw_overlays;
  hooks.release_ui = release_ui;
  hooks.capture_event = capture_event;
  hooks.offer_rom_path = offer_dropped_path;
  hooks.find_rom = find_rom;
  hooks.free_browser = free_browser;
}

}  // namespace vx4k
