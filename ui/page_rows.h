// Row helpers shared by the settings pages (display, audio, controls, gameplay, gadgets, extras).
#pragma once

#include "frontend/host_state.h"
#include "frontend/draw.h"
#include "frontend/menu.h"
#include "frontend/messages.h"
#include "frontend/settings_io.h"
#include "frontend/video.h"

namespace vx4k {

// True when the row about to be drawn on `page` holds the highlight of the top page; for rows that
// answer keys the item widget does not report (right on a binding row, the two action keys).
bool next_row_highlighted(HostState& h, int page);

// A row whose select, left and right all flip one setting; returns true when it flipped.
bool toggle_row(HostState& h, const char* label, int& setting, const char* on_text, const char* off_text,
                const char* help);

// Back on a page that edits settings: the settings are written and the page leaves.
void back_saves_and_pops(HostState& h);

// One row of a binding table (inputs, or hotkeys when `hotkey`): select captures the key, right
// the alternate key, action 1 the controller code; action 2 clears all three.
void binding_row(HostState& h, int page, const char* label, int index, bool hotkey, const char* help);

}  // namespace vx4k
