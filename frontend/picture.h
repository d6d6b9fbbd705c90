#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace vx4k {

// The arithmetic of presenting the game picture: colour correction, placement in the window,
// the phosphor masks and the sizes the window and the UI take. No SDL here.

using ColourTable = std::array<uint8_t, 256>;
ColourTable build_colour_table(int brightness_percent, int gamma_percent);
// 0x00RRGGBB through the table into 0xFFRRGGBB.
void map_colours(const ColourTable& table, const uint32_t* in, uint32_t* out, size_t count);
// RGB555 (red in bits 14..10) to 0x00RRGGBB, each 5-bit channel v as (v << 3) | (v >> 2).
void expand_rgb555(const uint16_t* in, uint32_t* out, size_t count);

struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;  // the unrotated rectangle, centred in the area
  bool operator==(const PictureRect&) const = default;
};

struct PicturePlacement {
  int area_width = 0, area_height = 0;
  int rotation = 0;  // quarter turns
  int scale_mode = 0;  // 0 fit, 1 integer
  bool square_pixels = false;
  int picture_width = 320, picture_height = 240;
  double aspect = 4.0 / 3.0;
};
PictureRect place_picture(const PicturePlacement& p);

// L x M pixels of mask pattern (1 aperture grille, 2 shadow mask, 3 slot mask), 0xAARRGGBB.
void build_mask(std::span<uint32_t> pixels, int width, int height, int mask, int strength_percent);
uint8_t mask_dim_level(int strength_percent);

struct WindowSize {
  int width = 0, height = 0;
  int scale = 0;  // the scale after lowering it to fit the desktop
};
// Picture height x scale, width from the aspect, swapped for odd rotations; lowered while it
// crowds the desktop (desktop 0 x 0: unknown). A forced size (--window) wins when plausible, shrunk
// with its aspect kept when it does not fit the desktop.
WindowSize window_size(int picture_height, double aspect, int rotation, int scale, int desktop_width,
                       int desktop_height, int forced_width, int forced_height);

// The window height, in hundredths of the UI scale, that a page of 12 rows needs from its header to
// its footer (header 146, rows 12 x 48, footer 70).
constexpr int kTwelveRowPageHeight = 792;
// UI scale in percent of a 1280-pixel-wide reference, capped by the height so that a 12-row page fits;
// never below 45.
int ui_scale(int output_width, int output_height);

// Colours: red in the lowest byte, then green, blue, alpha.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return r | (g << 8) | (b << 16) | (a << 24);
}
extern const std::array<const char*, 7> kAccentNames;
constexpr int kAccentPerProfile = 6;
// Accent setting 0..5 directly; 6 takes the profile's accent name, Azure when it names none.
uint32_t accent_colour(int accent_setting, const char* profile_accent);

// Inset of corner row n (r .. 1) of a rounded rectangle of radius r.
int rounded_inset(int radius, int row);
// Channel-wise top + (bottom - top) * i / n for band i of n.
uint32_t gradient_band_colour(uint32_t top, uint32_t bottom, int band, int bands);
// The unrotated size of a picture fitted into a w x h box.
PictureRect fitted_rect(int x, int y, int w, int h, double aspect, int rotation);

}  // namespace vx4k
