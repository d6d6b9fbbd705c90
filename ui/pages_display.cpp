// The Display and Audio pages. Every change acts at once, so the user sees and hears it while the
// page is still open; back writes the settings file.
#include <SDL.h>

#include <string>
#include <vector>

#include "frontend/host_state.h"
#include "frontend/draw.h"
#include "frontend/menu.h"
#include "frontend/messages.h"
#include "frontend/settings_io.h"
#include "frontend/video.h"
#include "frontend/picture.h"
#include "ui/menu.h"
#include "ui/page_rows.h"
#include "ui/pages.h"
#include "ui/settings_values.h"

namespace vx4k {

namespace {

// Everything the display keys drive outside the per-frame drawing.
void apply_display_settings(HostState& h) {
  // This only marks the colour table for rebuilding, while the three calls below act straight
  // away. Settings not covered here are picked up by the drawing itself and need no call.
  h.video.colours_dirty = true;
  apply_filter(h);
  apply_vsync(h);
  apply_window_mode(h);
}

// Builds a full set of defaults for this host and takes the display part from it. The rows
// normally apply just their own change, so after replacing many values at once everything has to
// be applied again.
void restore_display_defaults(HostState& h) {
  restore_display_settings(h.settings, default_settings(settings_context(h)));
  apply_display_settings(h);
  show_toast(h, "Display settings restored");
}

// The running game beside the list, with every display effect, so changes show as they are made.
void draw_preview(HostState& h) {
  // With a 1280x720 output and a ui_scale of 100 the preview starts at 665,150 and measures
  // 567x450: 1280 - 665 - 48 wide and 720 - 150 - 120 high. The margins follow the scale, while
  // the left edge follows the window width.
  int w = h.video.output_width, height = h.video.output_height, s = h.video.ui_scale;
  SDL_Rect view{w * 52 / 100, s * 150 / 100, 0, 0};
  view.w = w - view.x - s * 48 / 100;
  view.h = height - s * 150 / 100 - s * 120 / 100;
  // In a narrow or low window there is no room beside the list, so the preview is left out.
  if (view.w <= s * 200 / 100 || view.h <= 0) return;
  // The viewport moves the origin and clips, so draw_picture can work as if the preview area were
  // the whole output.
  SDL_RenderSetViewport(h.renderer, &view);
  draw_picture(h, view.w, view.h, false);
  // A null viewport selects the whole output again; without this the header and rows drawn next
  // would land inside the preview area.
  SDL_RenderSetViewport(h.renderer, nullptr);
}

// A row stepping a number within a range; select adds one step when `select_steps`.
bool number_row(HostState& h, const char* label, const std::string& value, bool enabled, int& setting, int step,
                int low, int high, bool select_steps, const char* help) {
  // A disabled row is still drawn and counted but leaves the setting alone. The result tells
  // whether the number really changed, so a press at either end of the range returns false and the
  // caller does not apply anything again.
  int delta = 0;
  bool activated = item_enabled(h, label, value.c_str(), enabled, &delta, help);
  if (!enabled) return false;
  if (activated && select_steps) delta = 1;
  if (delta == 0) return false;
  int before = setting;
  setting = step_clamped(setting, delta, step, low, high);
  return setting != before;
}

// A row cycling through named values.
bool cycle_row(HostState& h, const char* label, const char* value, int& setting, int count, const char* help) {
  // The item's own result is dropped, so select does nothing here; only left and right move
  // through the values, and they wrap at both ends.
  int delta = 0;
  item(h, label, value, &delta, help);
  if (delta == 0) return false;
  setting = step_wrapped(setting, delta, count);
  return true;
}

// Asks SDL for the output devices, which the argument 0 selects over recording devices. The count
// is asked first because the indices refer to the list it found. A negative count, which SDL gives
// when it cannot list them, leaves the result empty.
std::vector<std::string> playback_devices() {
  std::vector<std::string> names;
  int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    names.emplace_back(name ? name : "");
  }
  return names;
}

}  // namespace

// Each row edits the settings directly and then applies its change if something outside the normal
// drawing depends on it. Nothing is written to disk until Back.
void page_display(HostState& h) {
  Settings& s = h.settings;
  // Drawn before the rows, so the list lies on top; a change made by a row below is seen in the
  // preview from the next draw on.
  if (h.loop.game_running) draw_preview(h);
  page_header(h, "Display", nullptr);

  if (toggle_row(h, "Mode", s.fullscreen, "Fullscreen", "Windowed", "Borderless fullscreen or a window.")) {
    apply_window_mode(h);
  }
  // The size only matters in a window, so the row is disabled in fullscreen and keeps its value
  // for the return to windowed mode.
  if (number_row(h, "Window Size", window_scale_text(s.window_scale), !s.fullscreen, s.window_scale, 1, 1, 8, true,
                 "Initial window size as a multiple of the native height.")) {
    apply_window_mode(h);
  }
  toggle_row(h, "Scaling", s.scale_mode, "Integer", "Fit to screen",
             "Integer keeps every source line the same height (pixel-perfect).");
  // The shape of the adapter's picture affects only the wording; the stored values mean the same
  // for both.
  bool four_three = aspect_is_four_by_three(h.adapter.aspect);
  toggle_row(h, "Aspect Ratio", s.aspect_mode, "Square pixels", four_three ? "Original 4:3" : "Original",
             four_three ? "4:3 matches the original arcade monitor."
                        : "Original shows the handheld screen's own shape (square pixels).");
  if (toggle_row(h, "Filtering", s.filter, "Bilinear (smooth)", "Nearest (sharp)", nullptr)) apply_filter(h);
  if (toggle_row(h, "VSync", s.vsync, "On", "Off", "Synchronise presentation with the display refresh.")) {
    apply_vsync(h);
  }
  toggle_row(h, "Frame Pacing", s.pacing, "Display sync", "Exact game rate",
             "Exact keeps the game's own frame rate; Display sync locks one game frame per refresh when the display "
             "is 59-61 Hz.");
  cycle_row(h, "Rotation", rotation_text(s.rotation, h.adapter.rotation).c_str(), s.rotation, 4,
            "Rotate the picture for rotated or vertical monitors.");
  number_row(h, "Scanlines", percent_text(s.scanlines), true, s.scanlines, 10, 0, 100, true,
             "Darkens every other line of the scaled picture.");
  static constexpr const char* kMasks[4] = {"Off", "Aperture grille", "Shadow mask", "Slot mask"};
  // The mask keeps the index inside the table even for a number out of range: 5 shows entry 1,
  // Aperture grille.
  cycle_row(h, "Phosphor Mask", kMasks[s.mask & 3], s.mask, 4, "Simulated CRT phosphor pattern.");
  // Without a mask the strength has no effect, so the row is disabled but stays in the list and
  // remembers its value.
  number_row(h, "Mask Strength", percent_text(s.mask_strength), s.mask != 0, s.mask_strength, 10, 0, 100, false,
             nullptr);
  // Both feed the colour table, which is rebuilt only when marked.
  if (number_row(h, "Brightness", percent_text(s.brightness), true, s.brightness, 5, 50, 150, false, nullptr)) {
    h.video.colours_dirty = true;
  }
  if (number_row(h, "Gamma", gamma_text(s.gamma), true, s.gamma, 5, 50, 200, false, nullptr)) {
    h.video.colours_dirty = true;
  }
  static constexpr const char* kBackgrounds[3] = {"Black", "Gradient wallpaper", "Ambient glow"};
  cycle_row(h, "Background", kBackgrounds[s.border % 3], s.border, 3, "What fills the space around the picture.");
  cycle_row(h, "Menu Accent", kAccentNames[static_cast<size_t>(s.accent % 7)], s.accent, 7, nullptr);
  // The rows above were already drawn with the old values, so the restored ones appear on the next
  // draw.
  if (item(h, "Restore Defaults", nullptr, nullptr, "Reset display settings only.")) restore_display_defaults(h);

  page_footer(h);
  back_saves_and_pops(h);
}

void page_audio(HostState& h) {
  Settings& s = h.settings;
  page_header(h, "Audio", nullptr);

  // Volume and mute are only stored; unlike the device and the latency they do not need the audio
  // to be reopened.
  number_row(h, "Master Volume", percent_text(s.volume), true, s.volume, 5, 0, 100, false, nullptr);
  toggle_row(h, "Mute", s.mute, "On", "Off", nullptr);

  // The list is read again on every draw, so devices plugged in or removed while the page is open
  // are followed.
  std::vector<std::string> devices = playback_devices();
  int delta = 0;
  // Without an open device the game runs silently; the row says so rather than naming a device.
  const bool silent = !h.audio.is_open();
  // This may point into s.audio_device, so the row must be drawn before the code below assigns a
  // new name to that string.
  const char* device_text = silent                   ? "No output device"
                            : s.audio_device.empty() ? "System default"
                                                     : s.audio_device.c_str();
  item_enabled(h, "Output Device", device_text, !devices.empty(), &delta,
               silent ? "No sound device could be opened; the game runs without sound. See the log."
                      : "Changes take effect immediately.");
  if (delta != 0 && !devices.empty()) {
    // Steps by position in the current list but stores the name, because positions can differ the
    // next time the devices are listed. A negative position stands for the system default and is
    // stored as an empty name, which the row text above checks for.
    int device =
        step_audio_device(audio_device_index(s.audio_device, devices), delta, static_cast<int>(devices.size()));
    s.audio_device = device < 0 ? std::string() : devices[static_cast<size_t>(device)];
    reopen_audio(h);
  }
  // Left and right move in steps of 8 between 16 and 250 milliseconds. At a limit nothing changes,
  // so the audio is not reopened for an extra press.
  if (number_row(h, "Latency Target", latency_text(s.latency_ms), true, s.latency_ms, 8, 16, 250, false,
                 "Lower is more responsive; raise it only if you hear crackling.")) {
    reopen_audio(h);
  }

  // This row and the two after it are for information: they are disabled and take no step. The
  // rate comes from the open device and may differ from the adapter's own.
  item_enabled(h, "Output Format", output_format_text(h.adapter.sample_rate, h.audio.obtained_rate()).c_str(), false,
               nullptr, "The game's sound chip runs at its native rate and is resampled to the device.");
  item_enabled(h, "Diagnostics", diagnostics_text(h.audio.underruns(), h.audio.drops()).c_str(), false, nullptr,
               "Counts since start. Non-zero values point to a timing problem; see the log.");
  item_enabled(h, "Music / Effects Volume", "Not exposed", false, nullptr,
               "The original hardware mixes music and effects on the same sound chips, so separate levels are not "
               "available.");

  page_footer(h);
  back_saves_and_pops(h);
}

}  // namespace vx4k
