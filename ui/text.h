#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/font_atlas_data.h"

// Measuring, wrapping and shortening text with the glyph atlas's metrics. Everything here is plain
// arithmetic over the metrics table, so the layout rules run (and are tested) without a renderer.

namespace vx4k {

// What the decoder yields for a broken sequence; like every code point outside the atlas it is drawn
// as a question mark.
constexpr uint32_t kInvalidCodePoint = 0xFFFFFFFF;

// Decodes the character at `pos` and moves `pos` past it. A lone continuation byte, or a lead byte
// whose sequence breaks (at a non-continuation byte or the end), is one invalid character made of
// the bytes read so far; decoding resumes at the byte that broke the sequence.
uint32_t next_code_point(std::string_view text, size_t& pos);

// Byte offsets where each character of `text` starts, as the decoder splits it.
std::vector<size_t> character_starts(std::string_view text);

struct Glyph {
  int atlas_x = 0;
  int atlas_y = 0;
  int width = 0;
  int height = 0;
  float advance = 0;  // at the design size
  int x_offset = 0;  // the cell's left edge relative to the pen, at the design size
};

enum class Align { left = 0, centre = 1, right = 2 };

// Where a line of `width` pixels starts when aligned on x.
int aligned_start(int x, int width, Align align);

// round(size / 44 * 58): the height of one line of text at a pixel size.
int line_height(int size);

class FontMetrics {
 public:
  explicit FontMetrics(std::span<const uint8_t, kFontMetricsTableBytes> table);
  // The metrics of the embedded atlas.
  static FontMetrics embedded();

  // The glyph of a code point; the question mark for one outside 32..126 and 160..255.
  const Glyph& glyph(uint32_t code_point) const;
  // Sum of the advances at the design size.
  double advance_sum(std::string_view text) const;
  // The width in pixels at a pixel size: round(size / 44 * sum of advances).
  int text_width(std::string_view text, int size) const;

 private:
  std::array<Glyph, kGlyphCount> glyphs_;
};

// One glyph copy: the atlas cell and the destination rectangle.
struct GlyphQuad {
  int src_x, src_y, src_w, src_h;
  int x, y, w, h;
};

// Calls `emit(const GlyphQuad&)` for every drawn character of `text` at a pixel size, the line's top
// at y and its pen starting at x. Spaces only advance the pen.
template <class Emit>
void place_glyphs(const FontMetrics& metrics, std::string_view text, int x, int y, int size, Emit&& emit) {
  const double k = size / static_cast<double>(kFontDesignSize);
  double pen = x;
  size_t pos = 0;
  while (pos < text.size()) {
    const uint32_t cp = next_code_point(text, pos);
    const Glyph& g = metrics.glyph(cp);
    if (cp != ' ') {
      // Both edges are rounded from their exact scaled places. Rounding the width up on its own would
      // stretch every small glyph by up to a pixel to the right, into the space after it, and at
      // small sizes that swallowed the space between words.
      const int left = static_cast<int>(std::floor(pen + g.x_offset * k + 0.5));
      const int right = static_cast<int>(std::floor(pen + (g.x_offset + g.width) * k + 0.5));
      // The + 0.99 keeps a glyph from losing its last row to truncation when scaled down.
      emit(GlyphQuad{g.atlas_x, g.atlas_y, g.width, g.height, left, y, std::max(1, right - left),
                     static_cast<int>(g.height * k + 0.99)});
    }
    pen += g.advance * k;
  }
}

// The lines `text` breaks into at a maximum width: at line feeds, and where a line is too wide, just
// before its last blank, slash or backslash (so a path's continuation starts with the separator), else
// one character shorter, until it fits or is one character long. Blanks starting a line are skipped.
std::vector<std::string_view> wrap_lines(const FontMetrics& metrics, std::string_view text, int max_width, int size);

// The text cut at its end to fit `width` with "..." in place of what was cut; at least one character
// stays. Texts that fit, and texts of four bytes or fewer, come back unchanged.
std::string shorten_end(const FontMetrics& metrics, std::string_view text, int width, int size);
// The text cut at its start to fit `width`, shown as "...%s" with its end.
std::string shorten_start(const FontMetrics& metrics, std::string_view text, int width, int size);

enum class Shorten {
  at_end,
  // "...%s" with the end when the text holds a slash or a backslash (a path), else at the end.
  paths_at_start,
};

struct FittedText {
  int size = 0;
  std::string text;
};

// Labels first give up size, one pixel at a time from max_size down to min_size, and are shortened
// only when even min_size is too wide.
FittedText fit_text(const FontMetrics& metrics, std::string_view text, int width, int max_size, int min_size,
                    Shorten how);

// Inflates the embedded atlas's zlib stream; nothing when the stream is broken or does not give
// exactly 1024 x 348 bytes.
std::optional<std::vector<uint8_t>> inflate_font_atlas(std::span<const uint8_t> compressed);

}  // namespace vx4k
