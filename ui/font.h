#pragma once
#include <SDL.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ui/text.h"

// The interface font: the atlas metrics and the one texture every glyph is copied from. The host
// owns one and builds it once its renderer exists.

namespace vx4k {

constexpr const char* kFontAtlasFailed = "font atlas failed to initialise";

class Font {
 public:
  Font();
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Makes the atlas texture for `renderer` from the embedded atlas, or from `compressed`. Returns an
  // empty text, or kFontAtlasFailed when the atlas does not inflate to 1024 x 348 or the texture
  // cannot be made; the font then draws nothing but still measures.
  std::string build(SDL_Renderer* renderer);
  std::string build(SDL_Renderer* renderer, std::span<const uint8_t> compressed);
  void release();
  bool ready() const { return texture_ != nullptr; }

  const FontMetrics& metrics() const { return metrics_; }
  int text_width(std::string_view text, int size) const { return metrics_.text_width(text, size); }

  // Draws one line, its top at y, starting at, centred on or ending at x; colours are red in the
  // lowest byte, alpha in the highest. Returns the text's width, 0 without an atlas.
  int draw_text(std::string_view text, int x, int y, int size, uint32_t colour, Align align = Align::left) const;
  // Draws `text` wrapped to max_width (see wrap_lines), one line every line_step pixels; returns the y
  // below the last line.
  int draw_wrapped(std::string_view text, int x, int y, int max_width, int size, int line_step, uint32_t colour,
                   Align align = Align::left) const;

 private:
  FontMetrics metrics_;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
};

}  // namespace vx4k
