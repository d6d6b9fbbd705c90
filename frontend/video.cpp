/*
 * Turns the adapter's frames into a texture and composes the window from it. fetch_frame fills
 * frame32, upload_frame colour-corrects that into the game texture, and render_all draws
 * background, picture, menu and overlays before presenting. The textures live in the host's
 * VideoState: recreate_game_texture makes the game texture, while the scanlines, mask and glow are
 * made when first drawn. The apply functions push settings into SDL and are needed again after a
 * setting or its target changes.
 */
#include "frontend/video.h"

#include <vector>

#include "frontend/draw.h"
#include "frontend/host_state.h"
#include "frontend/menu.h"

namespace vx4k {

namespace {

// Even rows clear, odd rows black: stretched over the picture every source line gets a dark lower half.
SDL_Texture* create_scanlines(SDL_Renderer* r, int picture_height) {
  // Two rows per source line and one texel across: a picture 224 lines high gives 448 rows. The
  // width needs no more, since stretching repeats the texel.
  SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1, 2 * picture_height);
  if (!t) return nullptr;
  std::vector<uint32_t> rows(2 * static_cast<size_t>(picture_height));
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = (i & 1) ? 0xFF000000u : 0;
  SDL_UpdateTexture(t, nullptr, rows.data(), 4);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  return t;
}

// The mask is rebuilt only when its size or its settings change; per frame it is one rectangle.
SDL_Texture* mask_texture(HostState& h, int width, int height) {
  VideoState& v = h.video;
  const Settings& s = h.settings;
  // Size, kind and strength together are the cache key; anything new that build_mask depends on
  // must be added here and stored below.
  if (v.mask && v.mask_width == width && v.mask_height == height && v.mask_kind == s.mask &&
      v.mask_strength == s.mask_strength) {
    return v.mask;
  }
  if (v.mask) SDL_DestroyTexture(v.mask);
  v.mask = SDL_CreateTexture(h.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
  // The old mask is already gone and the pointer is null, so the next call tries again.
  if (!v.mask) return nullptr;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  build_mask(pixels, width, height, s.mask, s.mask_strength);
  SDL_UpdateTexture(v.mask, nullptr, pixels.data(), width * 4);
  // MOD multiplies the picture by the mask: white texels leave it unchanged and darker ones dim
  // it.
  SDL_SetTextureBlendMode(v.mask, SDL_BLENDMODE_MOD);
  v.mask_width = width;
  v.mask_height = height;
  v.mask_kind = s.mask;
  v.mask_strength = s.mask_strength;
  return v.mask;
}

void draw_background(HostState& h, int w, int height) {
  SDL_Renderer* r = h.renderer;
  switch (h.settings.border) {
    case 1: {
      vertical_gradient(r, 0, 0, w, height, rgba(0x12, 0x15, 0x1E), rgba(0x06, 0x07, 0x0B));
      // Replaces the accent's alpha with 0x0A, about 4%, so the lines are barely visible. Six of
      // them cut the height into seven bands: at 700 pixels they fall on 100, 200 and so on to
      // 600.
      uint32_t line = (current_accent(h) & 0x00FFFFFFu) | (0x0Au << 24);
      for (int k = 1; k <= 6; ++k) fill_rect(r, 0, k * height / 7, w, 1, line);
      return;
    }
    case 2: {
      VideoState& v = h.video;
      // The failure flag keeps a renderer that can't make the target from being asked again every
      // frame.
      if (!v.glow && !v.glow_failed) {
        v.glow = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 24, 18);
        if (v.glow) SDL_SetTextureScaleMode(v.glow, SDL_ScaleModeLinear);
        v.glow_failed = !v.glow;
      }
      if (v.glow && SDL_SetRenderTarget(r, v.glow) == 0) {
        // Shrinking the game to 24 by 18 and stretching it over the whole output makes the blur.
        // The shrink wants linear filtering whatever the user chose; apply_filter then puts the
        // user's choice back before the picture itself is drawn.
        SDL_SetTextureScaleMode(v.game, SDL_ScaleModeLinear);
        SDL_RenderCopy(r, v.game, nullptr, nullptr);
        apply_filter(h);
        SDL_SetRenderTarget(r, nullptr);
        // Dims the glow to roughly 27%, with blue a little higher, so that the picture stands out
        // from it.
        SDL_SetTextureColorMod(v.glow, 70, 70, 80);
        SDL_RenderCopy(r, v.glow, nullptr, nullptr);
        return;
      }
      fill_rect(r, 0, 0, w, height, rgba(0, 0, 0));
      return;
    }
    default:
      fill_rect(r, 0, 0, w, height, rgba(0, 0, 0));
  }
}

// Pages that show the game behind them.
bool page_shows_game(int page) {
  return page == kPagePause || page == kPageSaveState || page == kPageLoadState || page == kPageConfirm ||
         page == kPageError;
}

}  // namespace

void fetch_frame(HostState& h) {
  const Adapter& a = h.adapter;
  size_t pixels = static_cast<size_t>(a.width) * a.height;
  // The 32-bit frame is preferred; a 16-bit one is expanded into the same buffer, so later steps
  // read only frame32. With neither callback the buffer keeps its contents.
  if (a.get_frame32) {
    a.get_frame32(h.frame32.data());
  } else if (a.get_frame16) {
    a.get_frame16(h.frame16.data());
    expand_rgb555(h.frame16.data(), h.frame32.data(), pixels);
  }
}

void upload_frame(HostState& h) {
  VideoState& v = h.video;
  // The table is rebuilt only on request, so code that changes brightness or gamma must set the
  // flag.
  if (v.colours_dirty) {
    v.colours = build_colour_table(h.settings.brightness, h.settings.gamma);
    v.colours_dirty = false;
  }
  size_t pixels = static_cast<size_t>(h.adapter.width) * h.adapter.height;
  map_colours(v.colours, h.frame32.data(), h.corrected.data(), pixels);
  if (v.game) SDL_UpdateTexture(v.game, nullptr, h.corrected.data(), h.adapter.width * 4);
}

void apply_filter(HostState& h) {
  if (h.video.game) {
    // The scale mode belongs to the texture, so a new game texture needs this call again.
    SDL_SetTextureScaleMode(h.video.game, h.settings.filter ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  }
}

void apply_vsync(HostState& h) {
  if (h.renderer) SDL_RenderSetVSync(h.renderer, h.settings.vsync ? 1 : 0);
}

void apply_window_mode(HostState& h) {
  if (!h.window) return;
  SDL_SetWindowFullscreen(h.window, h.settings.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  // The size is set after fullscreen is left, so that it applies to the normal window.
  if (!h.settings.fullscreen) {
    WindowSize size = current_window_size(h);
    SDL_SetWindowSize(h.window, size.width, size.height);
  }
}

void draw_picture(HostState& h, int width, int height, bool dimmed) {
  const Settings& s = h.settings;
  PicturePlacement p;
  p.area_width = width;
  p.area_height = height;
  p.rotation = s.rotation;
  p.scale_mode = s.scale_mode;
  p.square_pixels = s.aspect_mode == 1;
  p.picture_width = h.adapter.width;
  p.picture_height = h.adapter.height;
  p.aspect = h.adapter.aspect;
  PictureRect rect = place_picture(p);
  SDL_Rect dest{rect.x, rect.y, rect.width, rect.height};
  // Quarter turns, so 1 is 90 degrees and 3 is 270. SDL turns the copy clockwise about the centre
  // of dest, so dest describes the picture before turning. The effects below use the same dest and
  // angle to stay aligned with it.
  double angle = s.rotation * 90.0;
  // While a menu is open the picture drops to about 35% brightness, slightly bluish.
  uint8_t dim = dimmed ? 90 : 255;
  SDL_SetTextureColorMod(h.video.game, dim, dim, dimmed ? 100 : 255);
  SDL_RenderCopyEx(h.renderer, h.video.game, nullptr, &dest, angle, nullptr, SDL_FLIP_NONE);
  if (s.scanlines > 0) {
    if (!h.video.scanlines) h.video.scanlines = create_scanlines(h.renderer, h.adapter.height);
    if (h.video.scanlines) {
      // The percentage becomes an alpha: 50 gives 127 and 100 gives 255. Values above 100 would
      // wrap in the cast.
      SDL_SetTextureAlphaMod(h.video.scanlines, static_cast<uint8_t>(s.scanlines * 255 / 100));
      SDL_RenderCopyEx(h.renderer, h.video.scanlines, nullptr, &dest, angle, nullptr, SDL_FLIP_NONE);
    }
  }
  if (s.mask >= 1 && rect.width > 0 && rect.height > 0) {
    // Built at the size of dest, so that one mask texel covers one output pixel.
    if (SDL_Texture* mask = mask_texture(h, rect.width, rect.height)) {
      SDL_RenderCopyEx(h.renderer, mask, nullptr, &dest, angle, nullptr, SDL_FLIP_NONE);
    }
  }
}

void render_all(HostState& h) {
  SDL_Renderer* r = h.renderer;
  int w = 0, height = 0;
  // Read again each frame, so a resized window gets a new layout without any event handling here.
  SDL_GetRendererOutputSize(r, &w, &height);
  h.video.output_width = w;
  h.video.output_height = height;
  h.video.ui_scale = ui_scale(w, height);
  int scale = h.video.ui_scale;
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderClear(r);

  bool menu = h.loop.menu_open;
  // The game is drawn when no menu is open or when the top page is one that shows it; other pages
  // get the plain backdrop.
  if (h.loop.game_running && (!menu || page_shows_game(h.menu.top()))) {
    draw_background(h, w, height);
    draw_picture(h, w, height, menu);
    if (!menu && h.hooks.draw_gadgets) h.hooks.draw_gadgets(h);
    if (menu) {
      // A translucent panel over the left 55%, 1056 pixels of 1920, keeps the menu text readable
      // over the game.
      vertical_gradient(r, 0, 0, w * 55 / 100, height, rgba(0x08, 0x0A, 0x10, 0xEB), rgba(0x08, 0x0A, 0x10, 0xC8));
    }
  } else {
    vertical_gradient(r, 0, 0, w, height, rgba(0x14, 0x17, 0x21), rgba(0x07, 0x08, 0x0C));
    // An accent bar along the top edge: a scale of 100 makes it 3 pixels high, 200 makes it 6.
    fill_rect(r, 0, 0, w, scale * 3 / 100, (current_accent(h) & 0x00FFFFFFu) | (0xC8u << 24));
  }

  if (menu) {
    if (h.hooks.draw_page && h.menu.depth > 0) h.hooks.draw_page(h);
    // Depth is read again after the page was drawn. An open menu with no pages closes over a
    // running game; without a game the main page is pushed, to be drawn on the next turn.
    if (h.menu.depth == 0) {
      if (h.loop.game_running) {
        close_menu(h);
      } else {
        push_page(h, kPageMain);
      }
    }
  }
  if (h.hooks.draw_overlays) h.hooks.draw_overlays(h);
  SDL_RenderPresent(r);
  ++h.loop.presented_frames;
}

void release_video(HostState& h) {
  VideoState& v = h.video;
  for (SDL_Texture** t : {&v.scanlines, &v.mask, &v.glow, &v.game}) {
    // Clearing each pointer lets the lazy creation start over and makes a second release harmless.
    if (*t) SDL_DestroyTexture(*t);
    *t = nullptr;
  }
}

bool recreate_game_texture(HostState& h) {
  release_video(h);
  h.video.game = SDL_CreateTexture(h.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, h.adapter.width,
                                   h.adapter.height);
  // A new texture has no picture and no filter setting yet; the filter is set here, the picture
  // comes with the next upload_frame.
  h.video.colours_dirty = true;
  apply_filter(h);
  return h.video.game != nullptr;
}

std::string window_title(const HostState& h) {
  const char* title = h.adapter.title ? h.adapter.title : "";
  if (!h.app) return title;
  return std::string(product_title(h)) + " - " + title;
}

void toggle_fullscreen(HostState& h) {
  h.settings.fullscreen = !h.settings.fullscreen;
  apply_window_mode(h);
}

WindowSize current_window_size(HostState& h) {
  SDL_DisplayMode desktop{};
  bool known = SDL_GetDesktopDisplayMode(0, &desktop) == 0;
  // Zeros stand for an unknown desktop size when SDL can't report the mode of display 0.
  return window_size(h.adapter.height, h.adapter.aspect, h.settings.rotation, h.settings.window_scale,
                     known ? desktop.w : 0, known ? desktop.h : 0, h.options.window_width, h.options.window_height);
}

}  // namespace vx4k
