/*
 * Draws the enabled gadgets over the picture and keeps nothing between calls. draw_gadgets goes
 * through the gadget indices and either formats a line for draw_text_gadget or hands over to
 * draw_input_display. Both get a size from the layout functions, have it placed in the window,
 * fill the box and then draw its contents on top.
 */
#include "ui/gadgets.h"

#include <cstdio>

#include "frontend/draw.h"
#include "ui/colours.h"
#include "ui/gadget_layout.h"
#include "ui/menu.h"
#include "ui/settings_values.h"

namespace vx4k {

namespace {

// What the adapter's callbacks receive to write one line into.
constexpr size_t kInfoTextCapacity = 96;

void draw_text_gadget(HostState& h, const GadgetConfig& config, int base, const char* text) {
  const Font& font = ui_state(h).font;
  // The size comes before the place, because right, bottom and centred positions depend on it. The
  // text is then drawn at the same t = base / 100 that the box was measured for.
  const GadgetSize size = text_gadget_size(font.metrics(), text, base);
  const GadgetRect box = place_gadget(config, h.video.ui_scale, h.video.output_width, h.video.output_height, size);
  rounded_rect(h.renderer, box.x, box.y, box.w, box.h, size.radius, kGadgetBoxColour);
  const int t = base / 100;
  font.draw_text(text, box.x + t / 2, box.y + t / 4, t, kGadgetTextColour);
}

void draw_input_display(HostState& h, const GadgetConfig& config, int base) {
  static constexpr const char* kRowLabels[kLampRowLimit] = {"1P", "2P", "3P", "4P"};
  const Font& font = ui_state(h).font;
  const LampRows lamps = lamp_rows(h.adapter);
  const GadgetSize size = input_display_size(base, lamps.rows);
  const GadgetRect box = place_gadget(config, h.video.ui_scale, h.video.output_width, h.video.output_height, size);
  rounded_rect(h.renderer, box.x, box.y, box.w, box.h, size.radius, kGadgetBoxColour);
  const int g = base / 100;
  const uint32_t accent = current_accent(h);
  for (int row = 0; row < lamps.rows; ++row) {
    const int top = lamp_row_top(base, box.y, row);
    font.draw_text(kRowLabels[row], box.x + g / 3, top - g / 8, 3 * g / 4, kLampLabelColour);
    for (int k = 0; k < lamps.count[row]; ++k) {
      // One common bit is enough: an input whose mask has several bits lights up when any of them
      // was sent.
      const bool lit = (h.last_sent_input & h.adapter.inputs[lamps.input[row][k]].mask) != 0;
      const GadgetRect lamp = lamp_rect(base, box.x, top, k);
      rounded_rect(h.renderer, lamp.x, lamp.y, lamp.w, lamp.h, g / 4, lit ? accent : kLampOffColour);
    }
  }
}

}  // namespace

void draw_gadgets(HostState& h) {
  for (int g = 0; g < gadget_count(h.adapter); ++g) {
    const GadgetConfig& config = gadget_config(h.settings, g);
    if (config.enabled == 0) continue;
    const int base = gadget_base(h.video.ui_scale, config.size);
    // Cleared for each gadget, so no text carries over from the one before.
    char text[kInfoTextCapacity] = {};
    switch (g) {
      case kGadgetFps:
        // Nothing to show before the game has run long enough to be measured: 0.0 would be wrong.
        if (!h.loop.game_rate.measured()) continue;
        std::snprintf(text, sizeof text, "%.1f fps", h.loop.game_rate.fps());
        break;
      case kGadgetFrameTime: std::snprintf(text, sizeof text, "%.2f ms", h.loop.frame_time_ms); break;
      // It draws its own box, so continue goes to the next gadget and skips the shared text
      // drawing below.
      case kGadgetInputDisplay: draw_input_display(h, config, base); continue;
      default: {
        const InfoGadget& info = h.adapter.info_gadgets[g - kFixedGadgetCount];
        // The callback gets the value of enabled itself, not just on or off. A missing callback or
        // a result of 0 leaves the gadget out, box included.
        if (!info.text || info.text(text, sizeof text, config.enabled) == 0) continue;
        // Ends the string even if the callback filled the whole buffer without a terminator.
        text[sizeof text - 1] = '\0';
      }
    }
    draw_text_gadget(h, config, base, text);
  }
}

}  // namespace vx4k
