// The Controls, Player Controllers and Hotkeys pages.
#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/host_state.h"
#include "frontend/draw.h"
#include "frontend/menu.h"
#include "frontend/messages.h"
#include "frontend/settings_io.h"
#include "frontend/video.h"
#include "ui/menu.h"
#include "ui/page_rows.h"
#include "ui/pages.h"
#include "ui/settings_values.h"

namespace vx4k {

namespace {

constexpr const char* kBindingHelp =
    "Enter: set key.  Right: set alternate key.  Y or Tab: set controller button.  Delete/X: clear.";

// Lists the names by position in h.controllers. A null controller, or one SDL has no name for,
// gets an empty string instead of being left out, so the positions after it do not shift.
std::vector<std::string> connected_controller_names(const HostState& h) {
  std::vector<std::string> names;
  for (SDL_GameController* controller : h.controllers) {
    const char* name = controller ? SDL_GameControllerName(controller) : nullptr;
    names.emplace_back(name ? name : "");
  }
  return names;
}

}  // namespace

void page_controls(HostState& h) {
  InputSettings& input = h.settings.input;
  page_header(h, "Controls", "Enter: keyboard   Right: alternate key   Y/Tab: controller   Del: clear");

  int delta = 0;
  // The mask keeps the index within the four names whatever number the settings hold. Select is
  // ignored on this row; just left and right step it.
  item(h, "Quick Menu (controller)", kMenuComboNames[static_cast<size_t>(input.menu_combo & 3)], &delta,
       "Controller shortcut that opens the in-game menu. Esc always works.");
  if (delta != 0) input.menu_combo = step_wrapped(input.menu_combo, delta, 4);
  if (item(h, "Hotkeys", nullptr, nullptr, "Quick save/load, slots, screenshot, rewind, pause.")) {
    push_page(h, kPageHotkeys);
  }
  if (item(h, "Player Controllers", nullptr, nullptr, "Which connected controller drives Player 1 and Player 2.")) {
    push_page(h, kPagePlayerControllers);
  }
  // The variable is shared with the Quick Menu row, so it is cleared first; otherwise a step made
  // there would also move the dead zone.
  delta = 0;
  if (item(h, "Stick Dead Zone", percent_text(input.deadzone).c_str(), &delta,
           "Analog sticks act as the D-pad beyond this deflection.")) {
    delta = 1;
  }
  // Steps of 5 between 5 and 90; the lower limit means the zone cannot be set to nothing.
  if (delta != 0) input.deadzone = step_clamped(input.deadzone, delta, 5, 5, 90);

  // The same index picks the label from the adapter and the binding from the settings, so the loop
  // stays within both the adapter's count and the fixed maximum. capture_target applies the same
  // limit when the answer is stored.
  int inputs = std::min(h.adapter.input_count, kMaxAdapterInputs);
  for (int i = 0; i < inputs; ++i) {
    binding_row(h, kPageControls, h.adapter.inputs[i].label, i, false, kBindingHelp);
  }
  if (item(h, "Restore Default Controls", nullptr, nullptr, nullptr)) {
    ask_confirm(h, 8, 0, "Restore all default keyboard and controller mappings?");
  }

  page_footer(h);
  back_saves_and_pops(h);
}

// Draws one row for each player that can be assigned, then a list of what is plugged in for
// reference. The names are collected once per draw, so a newly connected controller shows up on
// the next one.
void page_player_controllers(HostState& h) {
  page_header(h, "Player Controllers", nullptr);

  std::vector<std::string> connected = connected_controller_names(h);
  int players = player_row_count(h.adapter.players);
  for (int p = 0; p < players; ++p) {
    int& setting = h.settings.input.player_controller[static_cast<size_t>(p)];
    std::string label = "Player " + std::to_string(p + 1);
    int delta = 0;
    if (item(h, label.c_str(), player_controller_text(setting, connected).c_str(), &delta,
             "Coin, service and test accept every controller.")) {
      delta = 1;
    }
    // The value runs from -1 to the last controller position, not just to the last one connected,
    // so a player can be given a position that is empty at the moment. Select steps upwards like
    // right and stops at the top.
    if (delta != 0) setting = step_clamped(setting, delta, 1, -1, kMaxControllers - 1);
  }
  for (size_t c = 0; c < connected.size(); ++c) {
    std::string label = "Connected " + std::to_string(c + 1);
    // These rows are disabled and take no step; they just show which name stands at which
    // position.
    item_enabled(h, label.c_str(), connected[c].c_str(), false, nullptr, nullptr);
  }
  if (connected.empty()) {
    item_enabled(h, "No controllers connected", nullptr, false, nullptr,
                 "Plug one in at any time; it is detected automatically.");
  }

  page_footer(h);
  back_saves_and_pops(h);
}

void page_hotkeys(HostState& h) {
  page_header(h, "Hotkeys", "Enter: key   Right: alternate key   Y/Tab: controller   Del: clear");
  for (int i = 0; i < kHotkeyCount; ++i) {
    // The first hotkey's row gives up the key instructions for the note about Esc; the page header
    // still lists the keys.
    const char* help = i == 0 ? "Esc is always available as a fallback for the menu." : kBindingHelp;
    // The index is used for the label here and for the stored binding in binding_row, so kHotkeys
    // and the hotkey bindings must keep the same order.
    binding_row(h, kPageHotkeys, kHotkeys[static_cast<size_t>(i)].label, i, true, help);
  }
  page_footer(h);
  back_saves_and_pops(h);
}

}  // namespace vx4k
