/*
 * Computes the pixels and rectangles needed to show the game picture, without drawing anything.
 * Colours go from RGB555 through expand_rgb555 to 32-bit values, which map_colours then corrects
 * with a table built once per setting. The placement functions work on the unrotated picture and
 * swap the sides of the area when the rotation is odd. No state is kept between calls, so results
 * depend on the arguments alone.
 */
#include "frontend/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx4k {

ColourTable build_colour_table(int brightness_percent, int gamma_percent) {
  ColourTable table{};
  double gain = brightness_percent / 100.0;
  // Gamma 100 gives exponent 1 and a straight line; 200 gives 0.5, which lifts input 64 to 128 at
  // full brightness. A gamma of zero would divide by zero.
  double exponent = 1.0 / (gamma_percent / 100.0);
  for (int i = 0; i < 256; ++i) {
    double x = gain * std::pow(i / 255.0, exponent);
    // Brightness above 100 can push x past 1, and the cast to a byte needs that capped first.
    table[i] = x > 1 ? 255 : static_cast<uint8_t>(std::floor(x * 255 + 0.5));
  }
  return table;
}

void map_colours(const ColourTable& t, const uint32_t* in, uint32_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t p = in[i];
    out[i] = 0xFF000000u | (uint32_t{t[(p >> 16) & 0xFF]} << 16) | (uint32_t{t[(p >> 8) & 0xFF]} << 8) | t[p & 0xFF];
  }
}

void expand_rgb555(const uint16_t* in, uint32_t* out, size_t count) {
  // Copying the top bits into the low ones spreads 0..31 over the full byte: 31 becomes 248 | 7 =
  // 255, where a plain shift would stop at 248.
  auto widen = [](uint32_t v) { return (v << 3) | (v >> 2); };
  for (size_t i = 0; i < count; ++i) {
    uint32_t p = in[i];
    out[i] = (widen((p >> 10) & 31) << 16) | (widen((p >> 5) & 31) << 8) | widen(p & 31);
  }
}

namespace {

int round_half_up(double v) { return static_cast<int>(v + 0.5); }

}  // namespace

PictureRect place_picture(const PicturePlacement& p) {
  // Here h is the width-to-height ratio, not a height.
  double h = p.square_pixels ? static_cast<double>(p.picture_width) / p.picture_height : p.aspect;
  bool odd = p.rotation & 1;
  int across = odd ? p.area_height : p.area_width;  // the side the picture's width lies along
  int along = odd ? p.area_width : p.area_height;   // the side that carries the picture's height
  int l, m;
  if (p.scale_mode == 0) {
    m = along;
    l = across;
    // Fit starts from the full height and falls back to the full width. With ratio 4:3, a 1000 x
    // 600 area gives 800 x 600, while 600 x 600 would need 800 across and so becomes 600 x 450.
    int u = round_half_up(m * h);
    if (l < u) {
      m = round_half_up(l / h);
    } else {
      l = u;
    }
  } else {
    int e = p.picture_height;
    auto width_at = [&](int k) { return p.square_pixels ? k * p.picture_width : round_half_up(k * e * h); };
    // The largest whole scale by height is lowered until the width fits too: 240 lines at 4:3 in
    // 900 x 800 start at 3 (960 wide) and end at 2 (640 x 480). Scale 1 is the floor, so a tiny
    // area gives a picture larger than itself and negative offsets.
    int k = std::max(along / e, 1);
    while (k > 1 && (k * e > along || width_at(k) > across)) --k;
    m = k * e;
    l = width_at(k);
  }
  return {(p.area_width - l) / 2, (p.area_height - m) / 2, l, m};
}

uint8_t mask_dim_level(int strength_percent) {
  // Integer steps matter here: strength 50 gives 127, doubled 254, a third of it 84, so the level
  // is 171. Strength 100 gives 85.
  int s = strength_percent * 255 / 100 * 2;
  return static_cast<uint8_t>(255 - s / 3);
}

// The span must hold at least width x height pixels, since rows are written without a bounds
// check.
void build_mask(std::span<uint32_t> pixels, int width, int height, int mask, int strength_percent) {
  uint32_t b = mask_dim_level(strength_percent);
  auto pack = [](uint32_t r, uint32_t g, uint32_t bl) { return 0xFF000000u | (r << 16) | (g << 8) | bl; };
  auto phase_pixel = [&](int phase, uint32_t scale_num) {
    uint32_t c[3] = {b, b, b};
    c[phase] = 255;
    return pack(c[0] * scale_num / 10, c[1] * scale_num / 10, c[2] * scale_num / 10);
  };
  const uint32_t dim = pack(b, b, b);
  for (int y = 0; y < height; ++y) {
    uint32_t* row = pixels.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      uint32_t value;
      if (mask == 2) {
        // Rows go in pairs: every second pair shifts the triad by two columns, and odd rows drop
        // to nine tenths, so a lit 255 becomes 229.
        value = phase_pixel((x + 2 * ((y >> 1) & 1)) % 3, (y & 1) ? 9 : 10);
      } else if (mask == 3 && (y % 4 == 1 || y % 4 == 3)) {
        bool even_triad = (x / 3) % 2 == 0;
        // Row 1 of each four lights the even triads and row 3 the odd ones, which staggers the
        // slots; rows 0 and 2 stay plain stripes.
        bool lit = (y % 4 == 1) == even_triad;
        value = lit ? phase_pixel(x % 3, 10) : dim;
      } else {
        value = phase_pixel(x % 3, 10);
      }
      row[x] = value;
    }
  }
}

WindowSize window_size(int picture_height, double aspect, int rotation, int scale, int desktop_width,
                       int desktop_height, int forced_width, int forced_height) {
  auto size_at = [&](int s) {
    int h = picture_height * s;
    int w = round_half_up(h * aspect);
    return (rotation & 1) ? WindowSize{h, w, s} : WindowSize{w, h, s};
  };
  WindowSize size = size_at(scale);
  if (desktop_width > 0 && desktop_height > 0) {
    // On a 1920 x 1080 desktop, 240 lines at 4:3 and scale 5 (1600 x 1200) drop to scale 4 (1280 x
    // 960), which stays below 1001 high.
    while (size.scale > 1 && (size.width >= desktop_width - 39 || size.height >= desktop_height - 79)) {
      size = size_at(size.scale - 1);
    }
  }
  if (forced_width > 319 && forced_height >= 240) {
    size.width = forced_width;
    size.height = forced_height;
    if (desktop_width > 0 && desktop_height > 0) {
      // Larger than the screen, the window would hang off it with its title bar: it is shrunk to
      // the room the scale rule leaves, keeping its shape, and centred there.
      const int64_t room_width = desktop_width - 40, room_height = desktop_height - 80;
      const int64_t w = forced_width, h = forced_height;
      if (w > room_width || h > room_height) {
        // Cross-multiplying compares the two shapes without rounding, in 64 bits against overflow.
        // For 3000 x 1500 in a room of 1880 x 1000 the width limits, giving 1880 x 940.
        const bool width_limits = w * room_height > h * room_width;
        size.width = static_cast<int>(width_limits ? room_width : w * room_height / h);
        size.height = static_cast<int>(width_limits ? h * room_width / w : room_height);
      }
    }
  }
  return size;
}

int ui_scale(int output_width, int output_height) {
  // The height term is the scale at which a 12-row page (the pause page) still fits between the
  // header and the footer; the 1280 x 760 reference alone lets tall screens grow the text until the
  // last rows scroll out of sight.
  return std::max(45, std::min(output_width * 100 / 1280, output_height * 100 / kTwelveRowPageHeight));
}

const std::array<const char*, 7> kAccentNames{"Azure", "Amber", "Crimson", "Jade", "Violet", "Silver", "Per profile"};

uint32_t accent_colour(int accent_setting, const char* profile_accent) {
  static constexpr uint32_t kColours[6] = {rgba(0x40, 0x9C, 0xFF), rgba(0xFF, 0xB0, 0x2E), rgba(0xEC, 0x48, 0x58),
                                           rgba(0x40, 0xCE, 0x84), rgba(0xA8, 0x70, 0xFF), rgba(0xE6, 0xE6, 0xEC)};
  if (accent_setting >= 0 && accent_setting < 6) return kColours[accent_setting];
  // The loop ends before the last name, which has no colour of its own, and a null profile name
  // skips it altogether.
  for (int i = 0; i < 6 && profile_accent; ++i) {
    if (std::strcmp(profile_accent, kAccentNames[i]) == 0) return kColours[i];
  }
  return kColours[0];
}

int rounded_inset(int radius, int row) {
  // Measuring at the middle of the row gives radius 8 an inset of 5 on row 8 and 0 on row 1.
  double d = row - 0.5;
  return round_half_up(radius - std::sqrt(static_cast<double>(radius) * radius - d * d));
}

uint32_t gradient_band_colour(uint32_t top, uint32_t bottom, int band, int bands) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    int t = static_cast<int>((top >> shift) & 0xFF);
    int b = static_cast<int>((bottom >> shift) & 0xFF);
    out |= static_cast<uint32_t>(t + (b - t) * band / bands) << shift;
  }
  return out;
}

PictureRect fitted_rect(int x, int y, int w, int h, double aspect, int rotation) {
  int width, height;
  if ((rotation & 1) == 0) {
    // Whichever side of the box runs out first sets the size, and the other follows from the
    // aspect.
    if (w / aspect > h) {
      width = static_cast<int>(h * aspect);
      height = h;
    } else {
      width = w;
      height = static_cast<int>(w / aspect);
    }
  } else if (w * aspect > h) {
    width = h;
    height = static_cast<int>(h / aspect);
  } else {
    width = static_cast<int>(w * aspect);
    height = w;
  }
  return {x + w / 2 - width / 2, y + h / 2 - height / 2, width, height};
}

}  // namespace vx4k
