/*
 * Draws the frame around the game picture and turns stored play times into text. The picture box
 * returns the area inside its frame, so a page can fill it or draw over it. The text for a version
 * builds on the general time stamp and adds wording for times that are missing or cannot be shown.
 */
#include "ui/page_cards.h"

#include <algorithm>
#include <ctime>

#include "frontend/draw.h"
#include "frontend/picture.h"
#include "frontend/platform/system.h"
#include "ui/colours.h"

namespace vx4k {

namespace {

constexpr uint32_t kPanelFrameColour = ui_colour(0x32, 0x37, 0x46);

}  // namespace

SDL_Rect framed_picture_box(HostState& h, int x, int y, int w, int height) {
  const PictureRect fitted = fitted_rect(x, y, w, height, h.adapter.aspect, h.settings.rotation);
  // The fitted rectangle is unrotated; a quarter turn shows it with its sides swapped about its centre.
  const bool turned = h.settings.rotation & 1;
  const int shown_w = turned ? fitted.height : fitted.width, shown_h = turned ? fitted.width : fitted.height;
  // A fitted 300x400 at 0,0 has its centre at 150,200, so a quarter turn shows it as 400x300 at
  // -50,50.
  const SDL_Rect shown{fitted.x + fitted.width / 2 - shown_w / 2, fitted.y + fitted.height / 2 - shown_h / 2, shown_w,
                       shown_h};
  const int border = std::max(1, h.video.ui_scale * 2 / 100);
  frame_rect(h.renderer, shown.x - border, shown.y - border, shown.w + 2 * border, shown.h + 2 * border, border,
             kPanelFrameColour);
  return shown;
}

std::string local_stamp(long long when) {
  const std::tm local = local_time(static_cast<std::time_t>(when));
  char stamp[32];
  // strftime returns 0 when the text does not fit, and the buffer then holds nothing usable.
  if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &local) == 0) return {};
  return stamp;
}

std::string last_played_text(const HostState& h, int version) {
  const long long when = h.versions.last_played[version];
  // Zero marks a version that was not played yet; a negative time skips the conversion and reads
  // as unknown.
  if (when == 0) return "Never played";
  const std::string stamp = when < 0 ? std::string() : local_stamp(when);
  return stamp.empty() ? "Last played: unknown" : "Last played " + stamp;
}

}  // namespace vx4k
