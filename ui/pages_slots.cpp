// The save state and load state pages: one row per slot, and the highlighted slot's thumbnail.
#include <SDL.h>

#include <cstdio>
#include <string>

#include "ui/colours.h"
#include "ui/menu.h"
#include "ui/page_cards.h"
#include "ui/page_rows.h"
#include "ui/pages.h"

namespace vx4k {

namespace {

// Numbered slots run from 1 to this. Slot 0 is the autosave, which the load page adds as a row of
// its own, giving it 11 rows against 10 for saving.
constexpr int kNumberedSlots = 10;
constexpr const char* kSlotHint = "Thumbnails show the moment each slot was saved";

SlotSummary summary_of(HostState& h, int slot) {
  return h.hooks.slot_summary ? h.hooks.slot_summary(h, slot) : SlotSummary{};
}

// The order of the tests matters: existence is settled before usability, and the time is formatted
// just for a save that passes both.
std::string slot_value(const SlotSummary& slot) {
  if (!slot.exists) return "Empty";
  if (!slot.usable) return "Unusable";
  return local_stamp(slot.saved_at);
}

std::string slot_label(const HostState& h, int slot) {
  if (slot == 0) return "Autosave";
  char label[32];
  // The star marks the current slot: with slot 3 current, the label is "Slot 3  *".
  std::snprintf(label, sizeof label, "Slot %d%s", slot, slot == h.settings.slot ? "  *" : "");
  return label;
}

void rescan_when_asked(HostState& h) {
  // Both pages call this before reading any summary, so their rows come from the new scan.
  if (h.menu.rescan_slots && h.hooks.scan_slots) h.hooks.scan_slots(h);
}

// The highlighted slot at the right of the list: its thumbnail in a box of the picture's shape, or
// a dark panel saying why there is none, and a line about the save below.
void draw_slot_preview(HostState& h, int slot) {
  const UiState& ui = ui_state(h);
  const int s = h.video.ui_scale;
  const int width = h.video.output_width, height = h.video.output_height;
  // Lengths are percentages of the UI scale, multiplied before dividing to keep integer precision.
  // At 1280 by 720 and scale 100, x is 665, y 150, w 555 and the box height 410.
  const int x = width * 52 / 100, y = s * 150 / 100;
  const int w = width - x - s * 60 / 100, box_height = height - y - s * 160 / 100;
  // In a small window the margins can use up all the room, and then there is no preview.
  if (w <= 0 || box_height <= 0) return;
  const SlotSummary summary = summary_of(h, slot);
  // The returned rectangle, not the area passed in, places the panel and centres the texts.
  const SDL_Rect shown = framed_picture_box(h, x, y, w, box_height);
  const Font& font = ui.font;
  const int centre = shown.x + shown.w / 2;
  if (summary.exists && summary.usable && summary.thumbnail) {
    draw_fitted(h, summary.thumbnail, x, y, w, box_height);
  } else {
    fill_rect(h.renderer, shown.x, shown.y, shown.w, shown.h, kPanelColour);
    font.draw_text(summary.exists ? "Unusable" : "Empty", centre, shown.y + shown.h / 2 - s * 15 / 100, s * 24 / 100,
                   summary.exists ? kWarningColour : kItemValueColour, Align::centre);
  }
  // An empty slot has no time or message to show below the box.
  if (!summary.exists) return;
  const int line_y = shown.y + shown.h + s * 16 / 100;
  const int size = s * 18 / 100;
  if (!summary.usable) {
    font.draw_wrapped(summary.message, centre, line_y, w, size, s * 26 / 100, kWarningColour, Align::centre);
    return;
  }
  char line[96];
  std::snprintf(line, sizeof line, "%s   -   %u frames played", local_stamp(summary.saved_at).c_str(),
                summary.frame_count);
  // Shortened to the width of the preview area, since this line is not wrapped like the message
  // above.
  font.draw_text(shorten_end(font.metrics(), line, w, size), centre, line_y, size, kDialogSecondaryColour,
                 Align::centre);
}

// Action 2 on an occupied numbered slot asks whether to delete it.
void offer_delete(HostState& h, int page, int slot, const SlotSummary& summary) {
  // Must be called just before the row is added, because it asks about the next row. Slot 0 is
  // excluded, so the autosave cannot be deleted here, while an unusable numbered save can.
  if (slot > 0 && summary.exists && next_row_highlighted(h, page) && h.signals.action2) {
    ask_confirm(h, kConfirmDeleteSlot, slot, "Delete slot %d?", slot);
  }
}

}  // namespace

void page_save_state(HostState& h) {
  rescan_when_asked(h);
  page_header(h, "Save State", kSlotHint);
  for (int slot = 1; slot <= kNumberedSlots; ++slot) {
    const SlotSummary summary = summary_of(h, slot);
    const std::string label = slot_label(h, slot), value = slot_value(summary);
    offer_delete(h, kPageSaveState, slot, summary);
    // Points into the summary, which is a local of this iteration and so outlives the row call
    // below.
    const char* help = summary.exists && !summary.usable ? summary.message.c_str() : nullptr;
    if (!item(h, label.c_str(), value.c_str(), nullptr, help)) continue;
    // An unusable save counts as occupied too, so it is not replaced without a question.
    if (summary.exists) {
      ask_confirm(h, kConfirmOverwriteSlot, slot, "Overwrite slot %d (saved %s)?", slot, value.c_str());
      continue;
    }
    if (h.hooks.save_slot) h.hooks.save_slot(h, slot);
    h.settings.slot = slot;
    // Scans again so that the summaries take in the slot just written.
    if (h.hooks.scan_slots) h.hooks.scan_slots(h);
    pop_page(h);
    // Tested after the pop, so it sees the page underneath. Opened from the pause page, a save
    // closes the menu; opened from elsewhere, such as version selection, it returns there.
    if (h.menu.top() == kPagePause) close_menu(h);
  }
  page_footer(h);
  // This list starts at slot 1, so cursor 0 stands for slot 1 and cursor 9 for slot 10.
  draw_slot_preview(h, ui_state(h).cursor[kPageSaveState] + 1);
  if (page_back(h)) pop_page(h);
}

void page_load_state(HostState& h) {
  rescan_when_asked(h);
  page_header(h, "Load State", kSlotHint);
  for (int slot = 0; slot <= kNumberedSlots; ++slot) {
    const SlotSummary summary = summary_of(h, slot);
    const std::string label = slot_label(h, slot), value = slot_value(summary);
    offer_delete(h, kPageLoadState, slot, summary);
    const char* help = summary.exists && !summary.usable ? summary.message.c_str() : nullptr;
    // Opened on an empty row, the page moves to the current slot when it holds a state, else to the
    // first slot that does.
    if (slot == h.settings.slot) prefer_next_row(h, false);
    // Empty and unusable slots keep their rows, merely disabled, so that row numbers and slot
    // numbers stay equal.
    if (!item_enabled(h, label.c_str(), value.c_str(), summary.exists && summary.usable, nullptr, help)) continue;
    if (h.loop.game_running) {
      ask_confirm(h, kConfirmLoadSlot, slot, "Load %s? Unsaved progress will be lost.",
                  slot == 0 ? "Autosave" : ("Slot " + std::to_string(slot)).c_str());
    } else if (h.hooks.load_slot && h.hooks.load_slot(h, slot)) {
      // Loading the autosave leaves the current slot as it was; a numbered slot becomes the
      // current one. Both happen after a successful load, and a failed one leaves the menu open.
      if (slot != 0) h.settings.slot = slot;
      close_menu(h);
    }
  }
  page_footer(h);
  // Here row 0 is the autosave, so the cursor is the slot number without an offset.
  draw_slot_preview(h, ui_state(h).cursor[kPageLoadState]);
  if (page_back(h)) pop_page(h);
}

}  // namespace vx4k
