/*
 * Draws rows that several settings pages have in common and handles leaving such a page. Toggles
 * and cleared bindings change the settings in place. A binding row does not read the new key
 * itself: it notes in the menu state which binding and column are meant, then opens the capture
 * page, which stores the answer.
 */
#include "ui/page_rows.h"

#include "ui/menu.h"
#include "ui/settings_values.h"

namespace vx4k {

bool next_row_highlighted(HostState& h, int page) {
  const UiState& ui = ui_state(h);
  // The number of rows so far is the next row's index, so ask before drawing that row.
  return ui.drawing_top && ui.cursor[static_cast<size_t>(page)] == ui.item_count;
}

bool toggle_row(HostState& h, const char* label, int& setting, const char* on_text, const char* off_text,
                const char* help) {
  int delta = 0;
  bool activated = item(h, label, setting ? on_text : off_text, &delta, help);
  if (!activated && delta == 0) return false;
  // Any non-zero value counts as on and becomes 0, so the setting ends up as 0 or 1.
  setting = setting ? 0 : 1;
  return true;
}

void back_saves_and_pops(HostState& h) {
  if (!h.signals.back) return;
  save_settings(h);
  pop_page(h);
}

void binding_row(HostState& h, int page, const char* label, int index, bool hotkey, const char* help) {
  Binding& binding = hotkey ? h.settings.bindings.hotkeys[static_cast<size_t>(index)]
                            : h.settings.bindings.inputs[static_cast<size_t>(index)];
  bool highlighted = next_row_highlighted(h, page);
  std::string value =
      binding_value_text(key_name(binding.key), key_name(binding.alt_key), controller_code_name(binding.code));
  // Columns are 0 for the key, 1 for the alternate key and 2 for the controller code; -1 opens no
  // capture.
  int column = -1;
  if (item(h, label, value.c_str(), nullptr, help)) {
    column = 0;
  } else if (highlighted && h.signals.right) {
    column = 1;
  } else if (highlighted && h.signals.action1) {
    column = 2;
  } else if (highlighted && h.signals.action2) {
    binding = Binding{};
    return;
  }
  if (column < 0) return;
  h.menu.capture_index = index;
  h.menu.capture_column = column;
  h.menu.capture_hotkey = hotkey;
  // The capture page counts its waiting time from this moment.
  h.menu.capture_started = h.clock->now();
  push_page(h, kPageCapture);
}

}  // namespace vx4k
