/*
 * Inflates the glyph atlas into one white texture and draws text by copying rectangles from it,
 * tinted per call. Measuring relies only on the metrics, so it works before build() and after
 * release(), while drawing needs the texture.
 */
#include "ui/font.h"

#include <vector>

namespace vx4k {

Font::Font() : metrics_(FontMetrics::embedded()) {}

Font::~Font() { release(); }

// Can be called repeatedly. It must run before the renderer is destroyed, because SDL frees a
// renderer's textures along with it.
void Font::release() {
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
  renderer_ = nullptr;
}

std::string Font::build(SDL_Renderer* renderer) { return build(renderer, font_atlas_compressed()); }

std::string Font::build(SDL_Renderer* renderer, std::span<const uint8_t> compressed) {
  // The old texture goes first, so a failed rebuild leaves the font not ready instead of keeping
  // the earlier atlas.
  release();
  const std::optional<std::vector<uint8_t>> coverage = inflate_font_atlas(compressed);
  if (!coverage) return kFontAtlasFailed;
  // White everywhere with the coverage as alpha, so that colour modulation alone tints the text.
  std::vector<uint32_t> pixels(kFontAtlasBytes);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0x00FFFFFFu | static_cast<uint32_t>((*coverage)[i]) << 24;
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                           kFontAtlasWidth, kFontAtlasHeight);
  if (!texture) return kFontAtlasFailed;
  if (SDL_UpdateTexture(texture, nullptr, pixels.data(), kFontAtlasWidth * 4) != 0) {
    SDL_DestroyTexture(texture);
    return kFontAtlasFailed;
  }
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  // Glyphs are drawn at every UI size from one 44-pixel rendering; linear filtering keeps them smooth.
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
  // Stored only once every step has succeeded, so ready() never reports a half-built texture.
  renderer_ = renderer;
  texture_ = texture;
  return {};
}

int Font::draw_text(std::string_view text, int x, int y, int size, uint32_t colour, Align align) const {
  if (!texture_) return 0;
  const int width = metrics_.text_width(text, size);
  // The tint stays on the shared texture, so each draw sets both colour and alpha afresh.
  SDL_SetTextureColorMod(texture_, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  SDL_SetTextureAlphaMod(texture_, colour >> 24);
  place_glyphs(metrics_, text, aligned_start(x, width, align), y, size, [&](const GlyphQuad& q) {
    const SDL_Rect src{q.src_x, q.src_y, q.src_w, q.src_h};
    const SDL_Rect dst{q.x, q.y, q.w, q.h};
    SDL_RenderCopy(renderer_, texture_, &src, &dst);
  });
  return width;
}

int Font::draw_wrapped(std::string_view text, int x, int y, int max_width, int size, int line_step, uint32_t colour,
                       Align align) const {
  for (std::string_view line : wrap_lines(metrics_, text, max_width, size)) {
    draw_text(line, x, y, size, colour, align);
    // Advances after each line, the last included: three lines from y 100 with a step of 20 return
    // 160.
    y += line_step;
  }
  return y;
}

}  // namespace vx4k
