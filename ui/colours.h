#pragma once
#include <cstdint>

// The interface's colours by role: red in the lowest byte, then green, blue, alpha. The selected
// item's value takes the accent colour, which the settings choose.

namespace vx4k {

constexpr uint32_t ui_colour(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0xFF) {
  return r | g << 8 | b << 16 | a << 24;
}
constexpr uint32_t with_alpha(uint32_t colour, uint32_t alpha) { return (colour & 0x00FFFFFF) | alpha << 24; }

constexpr uint32_t kItemLabelColour = ui_colour(0xCE, 0xD2, 0xDC);
constexpr uint32_t kSelectedItemLabelColour = ui_colour(0xFF, 0xFF, 0xFF);
constexpr uint32_t kItemValueColour = ui_colour(0xA0, 0xA6, 0xB6);
// The page title, header line and page hint fade in with the page: give them its alpha (with_alpha).
constexpr uint32_t kPageTitleColour = ui_colour(0xF4, 0xF6, 0xFA);
constexpr uint32_t kPageHeaderColour = ui_colour(0x96, 0x9C, 0xAC);
constexpr uint32_t kFooterHelpColour = ui_colour(0xAA, 0xB0, 0xBE);
constexpr uint32_t kFooterKeyHintColour = ui_colour(0x6E, 0x74, 0x82);
constexpr uint32_t kSeparatorColour = ui_colour(0x28, 0x2C, 0x38);
constexpr uint32_t kDialogBodyColour = ui_colour(0xD2, 0xD6, 0xDE);
constexpr uint32_t kDialogSecondaryColour = ui_colour(0x8C, 0x92, 0xA0);
// Texts that say something is wrong or missing (a ROM not ready, an unusable save).
constexpr uint32_t kWarningColour = ui_colour(0xFF, 0xA0, 0x78);
// The dark panel standing in for a picture that is not there.
constexpr uint32_t kPanelColour = ui_colour(0x10, 0x12, 0x1A);
constexpr uint32_t kGadgetTextColour = ui_colour(0xF0, 0xF1, 0xF6);
// Gadgets and status overlays sit on the picture: translucent dark boxes keep them readable on any
// scene without hiding it. A lit lamp takes the accent colour.
constexpr uint32_t kGadgetBoxColour = ui_colour(0x08, 0x0A, 0x0E, 0xAA);
constexpr uint32_t kLampLabelColour = ui_colour(0xAA, 0xB0, 0xBE);
constexpr uint32_t kLampOffColour = ui_colour(0x32, 0x36, 0x42);
constexpr uint32_t kPausedColour = ui_colour(0xFF, 0xFF, 0xFF, 0xE6);
constexpr uint32_t kMovieStatusColour = ui_colour(0xFF, 0x5A, 0x5A, 0xDC);
constexpr uint32_t kToastColour = ui_colour(0x10, 0x12, 0x1A, 0xE6);

}  // namespace vx4k
