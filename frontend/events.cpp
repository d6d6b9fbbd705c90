/*
 * Routes each SDL event to one part of the program. Quit, controller, window and drop events are
 * handled first, whatever the menu shows, and then the Alt+Enter shortcut. Of the rest, an open
 * menu takes everything: the capture page gets raw events, while the other pages get flags in the
 * shared signals record. Only with the menu closed do keys and buttons run hotkeys and the mouse
 * work the on-screen menu button.
 */
#include "frontend/events.h"

#include "frontend/host_state.h"
#include "frontend/input.h"
#include "frontend/menu.h"
#include "frontend/messages.h"
#include "frontend/pointer.h"
#include "frontend/settings_io.h"
#include "frontend/video.h"

namespace vx4k {

namespace {

// Runs on resuming as well as on pausing, so neither held input nor queued sound carries over the
// change.
void halt_for_pause(HostState& h) {
  clear_input_state(h);
  h.audio.clear();
}

void run_hotkey(HostState& h, int hotkey) {
  // Quick save and quick load need both the feature for this game and an installed hook; otherwise
  // the key does nothing.
  bool states = h.features.effective[kFeatureSaveStates];
  switch (hotkey) {
    case kHotkeyMenu: open_menu(h, kPagePause); break;
    case kHotkeyQuickSave:
      if (states && h.hooks.save_slot) h.hooks.save_slot(h, h.settings.slot);
      break;
    case kHotkeyQuickLoad:
      if (states && h.hooks.load_slot) h.hooks.load_slot(h, h.settings.slot);
      break;
    case kHotkeySlotPrev:
      // Slots wrap within 1 to 10: back from 1 gives 10, and forward from 10 gives 1. Slot 0, the
      // autosave, is never reached this way.
      h.settings.slot = h.settings.slot <= 1 ? 10 : h.settings.slot - 1;
      show_toast(h, "Slot %d", h.settings.slot);
      break;
    case kHotkeySlotNext:
      h.settings.slot = h.settings.slot >= 10 ? 1 : h.settings.slot + 1;
      show_toast(h, "Slot %d", h.settings.slot);
      break;
    case kHotkeyScreenshot:
      if (h.hooks.take_screenshot) h.hooks.take_screenshot(h);
      break;
    case kHotkeyFullscreen:
      toggle_fullscreen(h);
      save_settings(h);
      break;
    case kHotkeyPause:
      h.loop.paused = !h.loop.paused;
      halt_for_pause(h);
      break;
    case kHotkeyRewind:
      // Held, the hotkey steps back in the loop; with rewind off it would do nothing at all, so it
      // says where the switch is.
      if (!h.features.effective[kFeatureRewind]) {
        show_toast(h, "Rewind is not available for this game");
      } else if (!h.settings.rewind) {
        show_toast(h, "Rewind is off - turn it on in the menu (Esc): Extras > Rewind");
      }
      break;
    case kHotkeyToggleFps: h.settings.gadgets[kGadgetFps].enabled = !h.settings.gadgets[kGadgetFps].enabled; break;
    case kHotkeyReset:
      // The question stands over the game alone: "No" returns straight to playing.
      ask_confirm(h, kConfirmRestart, 0, "Restart the game? Unsaved progress will be lost.");
      break;
    default: break;
  }
}

// Hotkeys act on fresh key presses and on plain controller buttons (axis codes never do).
void key_hotkeys(HostState& h, int scancode) {
  // Escape is fixed and tested before the table, so a hotkey bound to it would never be reached
  // from the keyboard.
  if (scancode == SDL_SCANCODE_ESCAPE) {
    run_hotkey(h, kHotkeyMenu);
    return;
  }
  for (int i = 0; i < kHotkeyCount; ++i) {
    const Binding& b = h.settings.bindings.hotkeys[i];
    // The first match in table order wins, so a key bound to two hotkeys runs only the earlier
    // one.
    if (b.key == scancode || b.alt_key == scancode) {
      run_hotkey(h, i);
      return;
    }
  }
}

void button_hotkeys(HostState& h, int button) {
  for (int i = 0; i < kHotkeyCount; ++i) {
    const Binding& b = h.settings.bindings.hotkeys[i];
    if (b.code >= 0 && b.code < kAxisCodeBase && b.code == button) {
      run_hotkey(h, i);
      return;
    }
  }
}

// Flags are only ever set here, so several keys arriving in one loop turn add up.
void menu_key(MenuSignals& s, const SDL_KeyboardEvent& key) {
  SDL_Scancode code = key.keysym.scancode;
  // Only movement keys accept keyboard repeat: holding Down scrolls on, while a held Enter selects
  // once and cannot also answer the page that opens next.
  bool repeats = code == SDL_SCANCODE_UP || code == SDL_SCANCODE_DOWN || code == SDL_SCANCODE_LEFT ||
                 code == SDL_SCANCODE_RIGHT || code == SDL_SCANCODE_PAGEUP || code == SDL_SCANCODE_PAGEDOWN;
  if (key.repeat && !repeats) return;
  switch (code) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_SPACE:
    case SDL_SCANCODE_KP_ENTER: s.select = true; break;
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_BACKSPACE: s.back = true; break;
    case SDL_SCANCODE_TAB: s.action1 = true; break;
    case SDL_SCANCODE_DELETE: s.action2 = true; break;
    case SDL_SCANCODE_PAGEUP: s.page_up = true; break;
    case SDL_SCANCODE_PAGEDOWN: s.page_down = true; break;
    case SDL_SCANCODE_UP: s.up = true; break;
    case SDL_SCANCODE_DOWN: s.down = true; break;
    case SDL_SCANCODE_LEFT: s.left = true; break;
    case SDL_SCANCODE_RIGHT: s.right = true; break;
    default: break;
  }
}

void menu_button(MenuSignals& s, int button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A: s.select = true; break;
    case SDL_CONTROLLER_BUTTON_B: s.back = true; break;
    case SDL_CONTROLLER_BUTTON_X: s.action2 = true; break;
    case SDL_CONTROLLER_BUTTON_Y: s.action1 = true; break;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: s.page_up = true; break;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: s.page_down = true; break;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: s.up = true; break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: s.down = true; break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: s.left = true; break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: s.right = true; break;
    default: break;
  }
}

void file_dropped(HostState& h, const char* path) {
  // Taken before the menu opens below, because the error handling at the end still needs to know
  // how the drop began.
  const bool during_play = !h.loop.menu_open;
  if (during_play) {
    open_menu(h, kPageRomBrowser);
  } else if (h.menu.top() != kPageRomBrowser) {
    push_page(h, kPageRomBrowser);
  }
  // The browser page must be on the stack by now, so that an error raised by the offer lies above
  // it.
  if (h.hooks.offer_rom_path) h.hooks.offer_rom_path(h, path);
  // A set refused during play leaves its error alone on the stack: dismissing it returns to the game.
  if (during_play && h.menu.top() == kPageError) {
    // A stack of browser and error becomes the error alone, at depth 1.
    h.menu.stack[0] = kPageError;
    h.menu.depth = 1;
  }
}

}  // namespace

void handle_event(HostState& h, const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      // The running game is ended, with an autosave if the settings ask for one, before the loop
      // is told to quit.
      if (h.loop.game_running && h.hooks.end_game) h.hooks.end_game(h, h.settings.autosave_exit != 0);
      h.loop.quit = true;
      return;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
      controllers_changed(h, e.type == SDL_CONTROLLERDEVICEADDED);
      return;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // Input is cleared on every focus loss, even when the setting keeps the game running or
        // the menu is already open.
        clear_input_state(h);
        if (h.loop.game_running && !h.loop.menu_open && h.settings.pause_on_focus_loss) open_menu(h, kPagePause);
      }
      return;
    case SDL_DROPFILE:
      if (e.drop.file) {
        file_dropped(h, e.drop.file);
        // SDL hands ownership of the dropped path to the receiver, so it is freed once
        // file_dropped has used it.
        SDL_free(e.drop.file);
      }
      return;
    default: break;
  }
  // Tested ahead of the menu and the hotkeys, so that this Enter does not also select a menu
  // entry. Repeats are swallowed too, or holding the keys would flip the window mode back and
  // forth.
  if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT)) {
    if (!e.key.repeat) toggle_fullscreen(h);
    return;
  }
  if (h.loop.menu_open) {
    // The page that binds a key sees the event itself, so pressing Escape or an arrow there does
    // not also steer the menu.
    if (h.menu.top() == kPageCapture) {
      if (h.hooks.capture_event) h.hooks.capture_event(h, e);
      return;
    }
    MenuSignals& s = h.signals;
    switch (e.type) {
      case SDL_KEYDOWN: menu_key(s, e.key); break;
      case SDL_CONTROLLERBUTTONDOWN: menu_button(s, e.cbutton.button); break;
      case SDL_MOUSEMOTION:
        // A position of -1 means there is none to compare with, so that motion only records where
        // the pointer is. A motion event to the same spot does not count as movement.
        if (s.mouse_x >= 0 && (s.mouse_x != e.motion.x || s.mouse_y != e.motion.y)) s.mouse_moved = true;
        s.mouse_x = e.motion.x;
        s.mouse_y = e.motion.y;
        break;
      case SDL_MOUSEBUTTONDOWN:
        // The click counts where it happened: the click that gives the window its focus back comes
        // without a motion before it.
        s.mouse_x = e.button.x;
        s.mouse_y = e.button.y;
        if (e.button.button == SDL_BUTTON_LEFT) s.mouse_click = true;
        if (e.button.button == SDL_BUTTON_RIGHT) s.back = true;
        break;
      // Summed, because several wheel events can arrive within one turn.
      case SDL_MOUSEWHEEL: s.wheel += e.wheel.y; break;
      default: break;
    }
    return;
  }
  // Repeats are dropped, or a held pause key would toggle on and off.
  if (e.type == SDL_KEYDOWN && !e.key.repeat) key_hotkeys(h, e.key.keysym.scancode);
  if (e.type == SDL_CONTROLLERBUTTONDOWN) button_hotkeys(h, e.cbutton.button);
  if (e.type == SDL_MOUSEMOTION) {
    h.loop.pointer_moved = true;
    h.loop.pointer_moved_at = h.clock->now();
  }
  // The button's visibility counts too: a click on its place while it is hidden does not open the
  // menu.
  if (e.type == SDL_MOUSEBUTTONDOWN && h.loop.game_running &&
      click_opens_menu(e.button.button, e.button.x, e.button.y, menu_button_visible(h),
                       menu_button_rect(h.video.ui_scale, h.video.output_width))) {
    open_menu(h, kPagePause);
  }
}

bool menu_button_visible(HostState& h) {
  // Without a recorded movement the time below has no meaning, so the flag is tested first.
  if (!h.loop.game_running || h.loop.menu_open || !h.loop.pointer_moved) return false;
  return menu_button_shown(ms_between(h.loop.pointer_moved_at, h.clock->now(), h.frequency));
}

}  // namespace vx4k
