// The dialogs that sit over another page: the yes/no question, the error card and the binding
// capture. Each dims whatever is beneath it and takes every signal of the turn.
#include <algorithm>

#include "frontend/platform/files.h"
#include "ui/colours.h"
#include "ui/menu.h"
#include "ui/pages.h"

namespace vx4k {

namespace {

// The last value is the opacity, 0xFC of 0xFF, so the card lets a trace of the page beneath show
// through.
constexpr uint32_t kCardColour = ui_colour(0x18, 0x1B, 0x26, 0xFC);
constexpr uint32_t kQuestionColour = ui_colour(0xE8, 0xEA, 0xF0);
constexpr uint32_t kChosenLabelColour = ui_colour(0x0A, 0x0C, 0x10);
constexpr uint32_t kButtonColour = ui_colour(0x2C, 0x30, 0x3E);
constexpr uint32_t kButtonLabelColour = ui_colour(0xDC, 0xE0, 0xE8);
constexpr uint32_t kErrorBarColour = ui_colour(0xEC, 0x78, 0x58);

// Position and size in output pixels; the dialogs place their text and buttons relative to it.
struct Card {
  int x, y, width, height;
};

// Dims the window and draws a centred card with a coloured bar along its top.
Card draw_card(HostState& h, int width, int height, uint32_t dim_alpha, uint32_t bar_colour) {
  const int w = h.video.output_width, hgt = h.video.output_height, s = h.video.ui_scale;
  fill_rect(h.renderer, 0, 0, w, hgt, ui_colour(0, 0, 0, dim_alpha));
  // A 760x250 card in a 1280x720 window lands at 260,235.
  Card card{(w - width) / 2, (hgt - height) / 2, width, height};
  const int radius = s * 16 / 100;
  rounded_rect(h.renderer, card.x, card.y, width, height, radius, kCardColour);
  // The bar follows the card's rounded top: inset by the radius, the corners stay clean.
  fill_rect(h.renderer, card.x + radius, card.y, width - 2 * radius, std::max(1, s / 25), bar_colour);
  return card;
}

// The right and bottom edges do not belong to the box, so a point on the border of two touching
// boxes hits only one.
bool inside(const MenuSignals& s, int x, int y, int w, int h) {
  return s.mouse_x >= x && s.mouse_x < x + w && s.mouse_y >= y && s.mouse_y < y + h;
}

// What "Yes" does, after the question has left the stack.
void confirm_action(HostState& h, int kind, int value) {
  // Hooks can be unset, so each is tested before its call. Where a hook reports success, the menu
  // closes only then, and after a failure the user is still in it.
  HostHooks& hooks = h.hooks;
  switch (kind) {
    case kConfirmPlayMovie:
      if (hooks.play_latest_movie && hooks.play_latest_movie(h)) close_menu(h);
      break;
    case kConfirmExit:
      // The game is ended, and autosaved if the setting asks for it, before the program is told to
      // quit.
      if (hooks.end_game) hooks.end_game(h, h.settings.autosave_exit != 0);
      h.loop.quit = true;
      break;
    case kConfirmMainMenu:
      if (hooks.end_game) hooks.end_game(h, h.settings.autosave_menu != 0);
      show_main_page(h);
      break;
    case kConfirmRestart:
    case kConfirmNewGame:
      // Both kinds do the same: a restart is a new game from the start.
      if (h.loop.game_ready) start_new_game(h);
      // Without a game the menu is all there is; closing it would leave an empty window.
      if (h.loop.game_running) close_menu(h);
      break;
    case kConfirmLoadSlot:
      if (hooks.load_slot && hooks.load_slot(h, value)) {
        // Slot 0 is the autosave and must not become the current slot for saving; loading slot 3
        // makes 3 the current one.
        if (value != 0) h.settings.slot = value;
        close_menu(h);
      }
      break;
    case kConfirmOverwriteSlot:
      // The slot becomes current and is scanned again to show the new state. The question is
      // already gone, so the pop removes the slot page. If the pause page is beneath it the menu
      // closes and play goes on; coming from the main page, the menu stays.
      if (hooks.save_slot) hooks.save_slot(h, value);
      h.settings.slot = value;
      if (hooks.scan_slots) hooks.scan_slots(h);
      pop_page(h);
      if (h.menu.top() == kPagePause) close_menu(h);
      break;
    case kConfirmResetSettings:
      reset_all_settings(h);
      show_toast(h, "All settings restored");
      break;
    case kConfirmDefaultControls: restore_default_controls(h); break;
    case kConfirmDeleteSlot:
      // Scanned again afterwards so that the list no longer shows the deleted state.
      if (hooks.delete_slot) hooks.delete_slot(h, value);
      if (hooks.scan_slots) hooks.scan_slots(h);
      break;
    case kConfirmSwitchRom: {
      // The old game is ended first, so that its autosave is made while its ROM is still the
      // active one.
      if (hooks.end_game) hooks.end_game(h, h.settings.autosave_menu != 0);
      // A copy, so the path is still there for the message whatever the activation does to the
      // interface state.
      const std::string path = ui_state(h).pending_rom_path;
      if (activate_rom(h, path)) {
        // Written only after the ROM was accepted; a failed attempt leaves the settings file as it
        // was and shows the status as the reason.
        save_settings(h);
        show_toast(h, "ROM ready: %s", file_name(path).c_str());
        show_main_page(h);
      } else {
        show_error(h, "ROM not usable", "%s", h.status.c_str());
      }
      break;
    }
    case kConfirmSwitchVersion:
      if (hooks.end_game) hooks.end_game(h, h.settings.autosave_menu != 0);
      switch_version(h, value);
      show_main_page(h);
      // The rows may differ for the new version, so the highlight goes back to the first one.
      ui_state(h).cursor[kPageMain] = 0;
      break;
    default: break;
  }
}

// A switch that is not made lets go of the set that was read for it.
void decline(HostState& h) {
  // The kind is read after the question was popped, so pop_page must leave it in the menu state.
  // Other kinds have nothing staged, and an adapter need not supply the release function.
  const int kind = h.menu.confirm_kind;
  if ((kind == kConfirmSwitchRom || kind == kConfirmSwitchVersion) && h.adapter.release_staged_rom) {
    h.adapter.release_staged_rom();
  }
}

void answer(HostState& h, bool yes) {
  // Puts the highlight back on No for the next question, so a hasty Enter does not confirm it.
  ui_state(h).confirm_choice = 1;
  // The question has to go first: the action may open an error page or rebuild the stack, and a
  // later pop would then remove the wrong page.
  pop_page(h);
  if (yes) {
    confirm_action(h, h.menu.confirm_kind, h.menu.confirm_value);
  } else {
    decline(h);
  }
}

}  // namespace

// Works in a fixed order: find the button under the pointer, update the choice, draw, then answer.
// The buttons thus already show the choice made in this turn, and the stack changes only once
// drawing is done.
void page_confirm(HostState& h) {
  UiState& ui = ui_state(h);
  const int s = h.video.ui_scale;
  const uint32_t accent = current_accent(h);
  const Card card = draw_card(h, s * 760 / 100, s * 250 / 100, 0xA0, accent);
  const int centre = card.x + card.width / 2;
  ui.font.draw_wrapped(h.menu.confirm_question, centre, card.y + s * 40 / 100, card.width - s * 64 / 100, s * 22 / 100,
                       s * 32 / 100, kQuestionColour, Align::centre);

  const int button_w = s * 200 / 100, button_h = s * 56 / 100;
  const int button_y = card.y + card.height - s * 36 / 100 - button_h;
  // The buttons stand 20 percent of the scale either side of the middle: at a scale of 100 with
  // the middle at 640 they start at 420 and 660 and are 200 wide.
  const int button_x[2] = {centre - s * 20 / 100 - button_w, centre + s * 20 / 100};
  const MenuSignals& signals = h.signals;
  int pointed = -1;
  for (int b = 0; b < 2; ++b) {
    if (inside(signals, button_x[b], button_y, button_w, button_h)) pointed = b;
  }
  if (ui.drawing_top) {
    if (signals.left || signals.up) ui.confirm_choice = 0;
    if (signals.right || signals.down) ui.confirm_choice = 1;
    // The pointer counts only when it moves; otherwise one resting on a button would undo each
    // change made with the keys.
    if (signals.mouse_moved && pointed >= 0) ui.confirm_choice = pointed;
  }
  static const char* const kLabels[2] = {"Yes", "No"};
  for (int b = 0; b < 2; ++b) {
    const bool chosen = ui.confirm_choice == b;
    rounded_rect(h.renderer, button_x[b], button_y, button_w, button_h, s * 10 / 100, chosen ? accent : kButtonColour);
    const int size = s * 24 / 100;
    ui.font.draw_text(kLabels[b], button_x[b] + button_w / 2, button_y + (button_h - line_height(size)) / 2, size,
                      chosen ? kChosenLabelColour : kButtonLabelColour, Align::centre);
  }
  if (!ui.drawing_top) return;
  // A click is answered by the button under the pointer, not by the highlight. A click beside the
  // buttons gives no answer.
  if (signals.mouse_click && pointed >= 0) {
    answer(h, pointed == 0);
  } else if (signals.select) {
    answer(h, ui.confirm_choice == 0);
  } else if (signals.back) {
    // Back counts as No: the choice is reset and a staged ROM is released, just as in answer.
    ui.confirm_choice = 1;
    pop_page(h);
    decline(h);
  }
}

void page_error(HostState& h) {
  UiState& ui = ui_state(h);
  const int s = h.video.ui_scale;
  const Card card = draw_card(h, s * 900 / 100, s * 380 / 100, 0xAA, kErrorBarColour);
  const int margin = s * 36 / 100;
  const int title_size = s * 30 / 100;
  const int title_y = card.y + s * 28 / 100;
  ui.font.draw_text(shorten_end(ui.font.metrics(), h.menu.error_title, card.width - 2 * margin, title_size),
                    card.x + margin, title_y, title_size, kPageTitleColour);

  const int size = s * 20 / 100;
  // The last part of the card is kept free for the hint line, and the text has to end above it.
  const int bottom = card.y + card.height - s * 64 / 100;
  int y = title_y + line_height(title_size) + s * 14 / 100;
  for (std::string_view line : wrap_lines(ui.font.metrics(), h.menu.error_text, card.width - 2 * margin, size)) {
    // Lines that do not fit are dropped instead of running over the hint.
    if (y + line_height(size) > bottom) break;
    if (line.empty()) {
      // An empty line takes half the height of a text line, enough to set paragraphs apart.
      y += s * 14 / 100;
      continue;
    }
    ui.font.draw_text(line, card.x + margin, y, size, kDialogBodyColour);
    y += s * 28 / 100;
  }
  const int hint_size = s * 18 / 100;
  ui.font.draw_text("Press Enter / A to continue", card.x + card.width - margin,
                    card.y + card.height - s * 28 / 100 - line_height(hint_size), hint_size, kDialogSecondaryColour,
                    Align::right);
  // There is nothing to choose, so a click anywhere closes the card, as do select and Back.
  if (ui.drawing_top && (h.signals.select || h.signals.back || h.signals.mouse_click)) pop_page(h);
}

namespace {

// Finds the name of the row being captured from the index binding_row stored. An index out of
// range, or an adapter without an input table, gives an empty name rather than reading past the
// table.
const char* capture_target_label(const HostState& h) {
  const MenuState& m = h.menu;
  if (m.capture_hotkey) {
    return m.capture_index >= 0 && m.capture_index < kHotkeyCount ? kHotkeys[m.capture_index].label : "";
  }
  if (m.capture_index >= 0 && m.capture_index < h.adapter.input_count && h.adapter.inputs) {
    return h.adapter.inputs[m.capture_index].label;
  }
  return "";
}

// Points at the binding inside the settings, so writing through it changes the setting at once.
// Null means the index fits no binding, and then nothing is stored.
Binding* capture_target(HostState& h) {
  MenuState& m = h.menu;
  if (m.capture_hotkey) {
    return m.capture_index >= 0 && m.capture_index < kHotkeyCount ? &h.settings.bindings.hotkeys[m.capture_index]
                                                                  : nullptr;
  }
  if (m.capture_index >= 0 && m.capture_index < std::min(h.adapter.input_count, kMaxAdapterInputs)) {
    return &h.settings.bindings.inputs[m.capture_index];
  }
  return nullptr;
}

}  // namespace

// Only draws the prompt and the countdown; the answer arrives through capture_event, which also
// closes the page.
void page_capture(HostState& h) {
  UiState& ui = ui_state(h);
  const int s = h.video.ui_scale;
  const Card card = draw_card(h, s * 720 / 100, s * 220 / 100, 0xAA, current_accent(h));
  const int centre = card.x + card.width / 2;
  const int room = card.width - s * 64 / 100;
  const FontMetrics& m = ui.font.metrics();
  const char* prompt = h.menu.capture_column == 2 ? "Press a controller button or move a stick for" : "Press a key for";
  ui.font.draw_text(shorten_end(m, prompt, room, s * 20 / 100), centre, card.y + s * 34 / 100, s * 20 / 100,
                    kDialogBodyColour, Align::centre);
  ui.font.draw_text(shorten_end(m, capture_target_label(h), room, s * 36 / 100), centre, card.y + s * 70 / 100,
                    s * 36 / 100, current_accent(h), Align::centre);
  // Clock ticks divided by ticks per second; a frequency of 0 is replaced by 1 to avoid dividing
  // by zero.
  const double elapsed =
      static_cast<double>(h.clock->now() - h.menu.capture_started) / static_cast<double>(h.frequency ? h.frequency : 1);
  char countdown[64];
  // After 1.2 seconds 3.8 are left and the text shows 4; past five seconds it stays at 0.
  std::snprintf(countdown, sizeof countdown, "Waiting %.0f s  -  Esc cancels", std::max(0.0, 5.0 - elapsed));
  ui.font.draw_text(countdown, centre, card.y + s * 152 / 100, s * 18 / 100, kDialogSecondaryColour, Align::centre);
}

// Returning false leaves the event to others and keeps the page open. A stored or cancelled
// capture closes the page and returns true. The settings file is not written here but when Back
// leaves the page with the binding rows.
bool capture_event(HostState& h, const SDL_Event& e) {
  const MenuState& m = h.menu;
  CaptureResult result;
  switch (e.type) {
    case SDL_KEYDOWN:
      // The Enter that opened the page may still be held down, and its repeats would otherwise be
      // taken as the new key.
      if (e.key.repeat) return false;
      // The last argument singles out the menu hotkey, which capture_key treats separately.
      result = capture_key(e.key.keysym.scancode, m.capture_column, m.capture_hotkey && m.capture_index == kHotkeyMenu);
      break;
    case SDL_CONTROLLERBUTTONDOWN: result = capture_button(e.cbutton.button, m.capture_column); break;
    case SDL_CONTROLLERAXISMOTION: result = capture_axis(e.caxis.axis, e.caxis.value, m.capture_column); break;
    default: return false;
  }
  if (result.kind == CaptureResult::kIgnore) return false;
  if (result.kind == CaptureResult::kStore) {
    if (Binding* b = capture_target(h)) {
      // The order must match the column numbers set in binding_row: key, alternate key, controller
      // code.
      int* columns[3] = {&b->key, &b->alt_key, &b->code};
      *columns[std::clamp(m.capture_column, 0, 2)] = result.value;
    }
  }
  pop_page(h);
  return true;
}

}  // namespace vx4k
