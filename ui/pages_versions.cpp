// The version selection page with its card, and the ROM configuration page.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "ui/colours.h"
#include "ui/menu.h"
#include "ui/page_cards.h"
#include "ui/pages.h"
#include "ui/rom_select.h"

namespace vx4k {

namespace {

// Subtitles read "<board> - <what it is>"; the card shows the two parts apart.
constexpr std::string_view kSubtitleSeparator = " - ";

constexpr uint32_t kReadyPillColour = ui_colour(0x6E, 0xD6, 0x96);
constexpr uint32_t kNotPlayablePillColour = ui_colour(0xAA, 0xB0, 0xBE);
constexpr uint32_t kCardColour = ui_colour(0x18, 0x1B, 0x26);

// Does no checking: the application record must exist and the index must lie below version_count.
const Adapter& version(const HostState& h, int index) { return h.app->adapters[index]; }
// Adapter texts may be null, which must not reach the string constructors and concatenations
// below.
const char* text_or_empty(const char* text) { return text ? text : ""; }
// Without an application record there are no versions. Versions beyond kMaxAdapters are not
// listed.
int version_count(const HostState& h) { return std::min(h.app ? h.app->adapter_count : 0, kMaxAdapters); }

std::string version_value(HostState& h, int index) {
  const VersionRom& rom = ui_state(h).roms[index];
  // Tested before the selection, so a version that cannot be played says so even when it is the
  // selected one.
  if (rom.state == kRomNotPlayable) return "not playable";
  // Both a missing and an unusable set read "selected - no ROM" here; the help line carries the
  // detail.
  if (index == h.selected) return rom.state == kRomReady ? "selected" : "selected - no ROM";
  if (rom.state == kRomReady) return "ready";
  return rom.state == kRomNotSet ? "ROM not set" : "ROM not usable";
}

// The ROM path of a ready version (or the warning that its set is not the known dump), else why it
// is not ready.
const std::string& rom_detail(HostState& h, int index) {
  const VersionRom& rom = ui_state(h).roms[index];
  // Returns a reference into the shared state, not a copy. A ready version with no text yields its
  // path; a ready one with a warning yields the warning.
  return rom.state == kRomReady && rom.text.empty() ? h.versions.rom_paths[index] : rom.text;
}

void pick_rom_for(HostState& h, int index, bool then_select) {
  // The browser reads both fields when a path is picked. With then_select true it goes on to
  // switch to a version that is not the current one; with false it just stores that version's
  // path.
  ui_state(h).browser_target = index;
  ui_state(h).browser_selects_version = then_select;
  push_page(h, kPageRomBrowser);
}

// The highlighted version at the right of the list, in its own accent colour.
void draw_version_card(HostState& h, int index) {
  UiState& ui = ui_state(h);
  const PageLayout l = page_layout(h.video.ui_scale, h.video.output_width, h.video.output_height);
  const int s = l.scale;
  const int x = l.x0 + l.list_width + s * 48 / 100, y = l.list_top;
  const int w = l.width - s * 40 / 100 - x, height = l.list_bottom - y;
  // Below two scale units in width or one and a half in height the card is left out.
  if (w < s * 200 / 100 || height < s * 150 / 100) return;
  const Adapter& adapter = version(h, index);
  const VersionRom& rom = ui.roms[index];
  const Font& font = ui.font;

  // Starts with full alpha; the loop fills the three colour channels below it.
  uint32_t tint = 0xFF000000;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t card = (kCardColour >> shift) & 0xFF, accent = (rom.accent >> shift) & 0xFF;
    // Moves a channel a sixth of the way up to the accent: card 24 and accent 210 give 24 + 186 /
    // 6 = 55. Taking the minimum keeps the unsigned difference from wrapping where the accent is
    // darker, and there the card's value stays.
    tint |= (card + (accent - std::min(accent, card)) / 6) << shift;
  }
  rounded_rect(h.renderer, x, y, w, height, s * 16 / 100, tint);
  // Inset by the corner radius on both sides so that the strip stays clear of the rounded corners.
  // It keeps one pixel where the scale is below 25.
  fill_rect(h.renderer, x + s * 16 / 100, y, w - s * 32 / 100, std::max(1, s / 25), rom.accent);

  const int pad = s * 32 / 100, room = w - 2 * pad, left = x + pad, bottom = y + height - pad;
  const std::string_view subtitle = text_or_empty(adapter.subtitle);
  // Without a separator this is npos: the whole subtitle becomes the board and the rest is empty.
  // "Board A - first set" splits into "Board A" and "first set".
  const size_t split = subtitle.find(kSubtitleSeparator);
  std::string board(subtitle.substr(0, split));
  // The character is taken as unsigned because toupper is undefined for negative values other than
  // EOF.
  std::transform(board.begin(), board.end(), board.begin(), [](unsigned char c) { return std::toupper(c); });
  const std::string_view rest = split == std::string_view::npos ? "" : subtitle.substr(split + kSubtitleSeparator.size());

  int line_y = y + pad;
  // The result is the y for the next text, passed from block to block, so an absent text leaves no
  // gap.
  line_y = font.draw_wrapped(board, left, line_y, room, s * 18 / 100, s * 26 / 100, rom.accent);
  line_y = font.draw_wrapped(text_or_empty(adapter.title), left, line_y + s * 8 / 100, room, s * 36 / 100,
                             s * 44 / 100, kPageTitleColour);
  std::string made = rom.manufacturer;
  // The separator goes in when both parts are known, so a lone maker or year stands without a
  // dash.
  if (!made.empty() && !rom.year.empty()) made += kSubtitleSeparator;
  made += rom.year;
  if (!made.empty()) line_y = font.draw_wrapped(made, left, line_y, room, s * 20 / 100, s * 28 / 100, kItemValueColour);
  if (!rest.empty()) {
    line_y = font.draw_wrapped(rest, left, line_y + s * 6 / 100, room, s * 18 / 100, s * 26 / 100, kDialogBodyColour);
  }

  const char* pill = rom.state == kRomReady      ? "Game files ready"
                     : rom.state == kRomNotUsable ? "Game files not usable"
                     : rom.state == kRomNotSet    ? "Game files not set"
                                                  : "Not playable yet";
  const uint32_t pill_colour = rom.state == kRomReady        ? kReadyPillColour
                               : rom.state == kRomNotPlayable ? kNotPlayablePillColour
                                                              : kWarningColour;
  const int pill_size = s * 19 / 100, pill_pad = s * 14 / 100;
  // The width follows the text, with padding on both sides, so the label fits whatever the state.
  const int pill_w = font.metrics().text_width(pill, pill_size) + 2 * pill_pad;
  const int pill_h = line_height(pill_size) + s * 10 / 100;
  line_y += s * 18 / 100;
  // When the pill would cross the bottom padding, drawing ends here, and the reason and last
  // played lines are dropped with it.
  if (line_y + pill_h > bottom) return;
  // The pill is filled with its text colour at low alpha, and half the height as radius gives it
  // round ends.
  rounded_rect(h.renderer, left, line_y, pill_w, pill_h, pill_h / 2, with_alpha(pill_colour, 0x30));
  font.draw_text(pill, left + pill_pad, line_y + s * 5 / 100, pill_size, pill_colour);
  line_y += pill_h + s * 12 / 100;
  if (rom.state == kRomNotPlayable && adapter.unplayable_reason) {
    line_y = font.draw_wrapped(adapter.unplayable_reason, left, line_y, room, s * 18 / 100, s * 26 / 100,
                               kDialogBodyColour);
  }
  // A wrapped reason can take several lines, so the room left is checked again before the last
  // line.
  if (line_y + s * 26 / 100 <= bottom) {
    font.draw_text(shorten_end(font.metrics(), last_played_text(h, index), room, s * 18 / 100), left, line_y,
                   s * 18 / 100, kDialogSecondaryColour);
  }
}

}  // namespace

void page_version_select(HostState& h) {
  // With nothing to choose between, the page leaves before any row is added.
  if (!several_versions(h)) {
    pop_page(h);
    return;
  }
  const bool running = h.loop.game_running;
  const bool g = game_wording(h);
  // A null or empty label falls back to the general title.
  const char* title = h.app->select_label && h.app->select_label[0] ? h.app->select_label : "Select Version";
  const char* hint = running ? "Switching ends the game in progress"
                     : g     ? "Start Game and Continue use the selected game"
                             : "Start Game and Continue use the selected version";
  page_header(h, title, hint);
  UiState& ui = ui_state(h);
  for (int i = 0; i < version_count(h); ++i) {
    const Adapter& adapter = version(h, i);
    const VersionRom& rom = ui.roms[i];
    const std::string value = version_value(h, i);
    // A set that is not the known dump has its warning for the whole help line.
    std::string help = rom_detail(h, i);
    // A ready set without a warning gives "subtitle - path" and one that is not ready gives
    // "subtitle - reason"; a warning stands alone.
    if (rom.state != kRomReady || rom.text.empty()) {
      help = text_or_empty(adapter.subtitle) + std::string(kSubtitleSeparator) + help;
    }
    if (!item(h, text_or_empty(adapter.title), value.c_str(), nullptr, help.c_str())) continue;
    // The order decides: an unplayable version never reaches the browser, and picking the selected
    // one just goes back, even when its ROM is missing.
    if (rom.state == kRomNotPlayable) {
      show_toast(h, "%s is not playable yet", text_or_empty(adapter.title));
    } else if (i == h.selected) {
      pop_page(h);
    } else if (rom.state != kRomReady) {
      pick_rom_for(h, i, true);
      show_toast(h, "Pick the ROM set for %s", text_or_empty(adapter.title));
    } else {
      choose_version(h, i);
    }
  }
  // Added after the versions so that row numbers equal version indexes, which the card below
  // depends on. The row call is last in the condition, so no row appears without a running game
  // and save states.
  if (running && save_states(h) &&
      item(h, "Save State First", nullptr, nullptr, "Save this game to a slot before switching.")) {
    push_page(h, kPageSaveState);
    // Makes the save page scan the slots before it lists them.
    h.menu.rescan_slots = true;
  }
  page_footer(h);
  const int highlighted = ui.cursor[kPageVersionSelect];
  // On the extra row the cursor equals the version count, and no card is drawn; without the test
  // the index would run past the versions.
  if (highlighted < version_count(h)) draw_version_card(h, highlighted);
  if (page_back(h)) pop_page(h);
}

void page_rom_config(HostState& h) {
  if (!several_versions(h)) {
    pop_page(h);
    return;
  }
  const bool g = game_wording(h);
  page_header(h, "ROM Configuration",
              g ? "Each game needs its own game files; any configured game runs on its own"
                : "Each version needs its own MAME ROM set; any configured version runs on its own");
  UiState& ui = ui_state(h);
  for (int i = 0; i < version_count(h); ++i) {
    const Adapter& adapter = version(h, i);
    const VersionRom& rom = ui.roms[i];
    const std::string& path = h.versions.rom_paths[i];
    std::string value = "not playable";
    if (rom.state != kRomNotPlayable) {
      // Shows the bare file name, as the value column is short; for a ready set without a warning
      // the help line has the full path.
      value = path.empty() ? "not set" : file_name(path);
      if (rom.state == kRomNotUsable) value += "  (not usable)";
    }
    if (!item(h, text_or_empty(adapter.title), value.c_str(), nullptr, rom_detail(h, i).c_str())) continue;
    if (rom.state == kRomNotPlayable) {
      show_toast(h, "%s is not playable yet", text_or_empty(adapter.title));
    } else {
      // Opens the browser even when a ROM is already set, so this is also the way to replace one.
      // Passing false keeps the current selection when the pick is for another version.
      pick_rom_for(h, i, false);
    }
  }
  page_footer(h);
  if (page_back(h)) pop_page(h);
}

}  // namespace vx4k
