// The main page, the pause page and the about page.
#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "frontend/platform/files.h"
#include "ui/colours.h"
#include "ui/menu.h"
#include "ui/page_cards.h"
#include "ui/pages.h"

namespace vx4k {

namespace {

// Gives an empty text instead of null, so callers can pass the result on without a check.
const char* adapter_title(const HostState& h) { return h.adapter.title ? h.adapter.title : ""; }

// Opens a slot page and asks for the slots to be scanned again, so that the page does not rely on
// what was found earlier.
void open_slot_page(HostState& h, int page) {
  push_page(h, page);
  h.menu.rescan_slots = true;
}

// Slot 0 is the autosave. Without the hook a default summary is returned.
SlotSummary autosave_summary(HostState& h) { return h.hooks.slot_summary ? h.hooks.slot_summary(h, 0) : SlotSummary{}; }

std::string movie_status(HostState& h) { return h.hooks.movie_status ? h.hooks.movie_status(h) : std::string(); }

// The right-hand side of the main page: the running picture, the Ready panel or why no game is ready.
void draw_main_card(HostState& h) {
  UiState& ui = ui_state(h);
  const PageLayout l = page_layout(h.video.ui_scale, h.video.output_width, h.video.output_height);
  // Measures are percentages of the scale: at a scale of 100 the card starts 48 pixels right of
  // the list and ends 40 before the page's right edge.
  const int s = l.scale;
  const int x = l.x0 + l.list_width + s * 48 / 100;
  const int y = l.list_top;
  const int w = l.width - s * 40 / 100 - x;
  const int height = l.list_bottom - y;
  // Below two scale units in width or one and a half in height nothing legible would fit, so the
  // card is left out.
  if (w < s * 200 / 100 || height < s * 150 / 100) return;
  const Font& font = ui.font;
  const FontMetrics& m = font.metrics();

  if (h.loop.game_ready) {
    // The frame is drawn for a running game and for the Ready panel alike; the returned box is
    // only needed by the panel.
    const SDL_Rect shown = framed_picture_box(h, x, y, w, height);
    if (h.loop.game_running && h.video.game) {
      // An SDL texture keeps its colour modulation until it is set again, so a tint left by other
      // drawing is removed first.
      SDL_SetTextureColorMod(h.video.game, 255, 255, 255);
      // This gets the whole area, not the box returned above, because it does its own fitting; the
      // same area must go to both calls or picture and frame drift apart.
      draw_fitted(h, h.video.game, x, y, w, height);
      return;
    }
    fill_rect(h.renderer, shown.x, shown.y, shown.w, shown.h, kPanelColour);
    const int centre = shown.x + shown.w / 2;
    const int room = shown.w - s * 40 / 100;
    // The text block starts a little above the middle of the box, since up to three lines follow
    // one another downwards.
    int line_y = shown.y + shown.h / 2 - s * 60 / 100;
    font.draw_text("Ready", centre, line_y, s * 30 / 100, kPageTitleColour, Align::centre);
    line_y += s * 56 / 100;
    font.draw_text(shorten_end(m, file_name(h.rom_path), room, s * 20 / 100), centre, line_y, s * 20 / 100,
                   kItemValueColour, Align::centre);
    if (several_versions(h)) {
      line_y += s * 34 / 100;
      font.draw_text(shorten_end(m, last_played_text(h, h.selected), room, s * 18 / 100), centre, line_y, s * 18 / 100,
                     kDialogSecondaryColour, Align::centre);
    }
    return;
  }
  if (h.status.empty()) return;
  // An adapter that gives a reason for being unplayable is labelled as in development rather than
  // as a ROM problem, and without the warning colour. The explanation itself is h.status in both
  // cases.
  const bool unplayable = h.adapter.unplayable_reason != nullptr;
  const int centre = x + w / 2;
  int line_y = l.height / 2 - s * 60 / 100;
  font.draw_text(unplayable ? "In development" : "ROM not ready", centre, line_y, s * 30 / 100,
                 unplayable ? kPageTitleColour : kWarningColour, Align::centre);
  line_y += s * 56 / 100;
  font.draw_wrapped(h.status, centre, line_y, w, s * 20 / 100, s * 28 / 100, kDialogBodyColour, Align::centre);
}

}  // namespace

void show_main_page(HostState& h) {
  // Emptying the stack first drops all open pages; a push alone would lay a second main page over
  // them.
  h.menu.depth = 0;
  push_page(h, kPageMain);
}

// Draws the rows and acts on the chosen one in the same pass: item draws a row and returns true
// when it is selected. Which rows exist depends on whether a game runs, on the number of versions
// and on the save-state feature, so row positions are not fixed.
void page_main(HostState& h) {
  // Read once, so that starting a game from a row does not change which rows follow it in the same
  // draw.
  const bool running = h.loop.game_running;
  const bool ready = h.loop.game_ready;
  const bool several = several_versions(h);
  const bool g = game_wording(h);
  // Done before the rows, because Continue below depends on the autosave found by the scan.
  if (h.menu.rescan_slots && ready && h.hooks.scan_slots) h.hooks.scan_slots(h);

  page_header(h, "Main Menu", h.adapter.subtitle);
  if (running && item(h, "Resume", nullptr, nullptr, "Return to the game in progress.")) close_menu(h);
  if (item_enabled(h, running ? "Start New Game" : "Start Game", several ? adapter_title(h) : nullptr, ready, nullptr,
                   ready ? "Start the game from power-on." : "Select a ROM set first.")) {
    // A running game would be lost, so it is asked about first and confirm_action does the rest;
    // otherwise the game starts at once.
    if (running) {
      ask_confirm(h, kConfirmNewGame, 0, "Start a new game? Unsaved progress in the current game will be lost.");
    } else {
      start_new_game(h);
      close_menu(h);
    }
  }
  if (several) {
    // An application may supply its own label; null and empty both fall back to the general one.
    const char* label = h.app->select_label && h.app->select_label[0] ? h.app->select_label : "Select Version";
    if (item(h, label, adapter_title(h), nullptr,
             g ? "Choose the game Start Game and Continue use." : "Choose which version Start Game and Continue use.")) {
      // The states are brought up to date before the page that shows them opens.
      refresh_rom_states(h);
      push_page(h, kPageVersionSelect);
    }
  }
  if (save_states(h)) {
    const SlotSummary autosave = autosave_summary(h);
    // An autosave that exists but cannot be used still shows its name, while the row stays
    // disabled; "none" appears only when there is no autosave at all.
    const bool usable = autosave.exists && autosave.usable;
    const char* value = !autosave.exists ? "none" : several ? adapter_title(h) : "Autosave";
    // At first start a player who has played before most likely wants to carry on.
    if (!ui_state(h).main_page_shown) prefer_next_row(h, true);
    // The preference set just above applies to the next row, so no other row may come between the
    // two.
    if (item_enabled(h, "Continue", value, usable && ready, nullptr,
                     "Resume from the automatic save made when you last left a game.")) {
      if (running) {
        // The value 0 is the slot that confirm_action will load, the autosave.
        ask_confirm(h, kConfirmLoadSlot, 0, "Continue from the autosave? Unsaved progress will be lost.");
      } else if (h.hooks.load_slot && h.hooks.load_slot(h, 0)) {
        // Reached only after a successful load; after a failure the menu stays open.
        close_menu(h);
      }
    }
    if (item_enabled(h, "Load State", nullptr, ready, nullptr, "Pick one of the save-state slots.")) {
      open_slot_page(h, kPageLoadState);
    }
    if (running && item(h, "Save State", nullptr, nullptr, "Save the current game to a slot.")) {
      open_slot_page(h, kPageSaveState);
    }
  }
  // With several versions the files are chosen on a page of their own; with one version a single
  // row leads straight to the browser.
  if (several) {
    if (item(h, "ROM Configuration", nullptr, nullptr,
             g ? "Choose the game files of each game." : "Choose the ROM set of each version.")) {
      refresh_rom_states(h);
      push_page(h, kPageRomConfig);
    }
  } else {
    const std::string name = h.rom_path.empty() ? "not set" : file_name(h.rom_path);
    if (item(h, "ROM Selection", name.c_str(), nullptr,
             h.rom_path.empty() ? "Choose the ROM archive to play." : h.rom_path.c_str())) {
      // Tells the browser which version the chosen file is for.
      ui_state(h).browser_target = h.selected;
      push_page(h, kPageRomBrowser);
    }
  }
  if (item(h, "Display Settings", nullptr, nullptr, "Scaling, filtering, CRT effects, colour and borders.")) {
    push_page(h, kPageDisplay);
  }
  if (item(h, "Audio Settings", nullptr, nullptr, "Volume, output device and latency.")) push_page(h, kPageAudio);
  if (item(h, "Controller Settings", nullptr, nullptr, "Keyboard and controller mappings for both players.")) {
    push_page(h, kPageControls);
  }
  if (item(h, "Gameplay Settings", nullptr, nullptr,
           "Cabinet DIP switches: difficulty, coinage and cabinet options.")) {
    push_page(h, kPageGameplay);
  }
  if (item(h, "Gadgets", nullptr, nullptr, "On-screen panels: FPS, frame time, input display and game information.")) {
    push_page(h, kPageGadgets);
  }
  if (item(h, "Extras", nullptr, nullptr, "Rewind, input movies, screenshots and folders.")) push_page(h, kPageExtras);
  if (item(h, "About", nullptr, nullptr, "Version, credits and licences.")) push_page(h, kPageAbout);
  if (item(h, "Exit", nullptr, nullptr, "Quit to the desktop.")) {
    // The wording follows autosave_exit, the same setting confirm_action hands to end_game, so the
    // question matches what happens. Without a game there is nothing to lose and the program quits
    // without asking.
    if (running) {
      ask_confirm(h, kConfirmExit, 0, "%s",
                  h.settings.autosave_exit ? "Exit the game? Progress will be autosaved."
                                           : "Exit the game? Unsaved progress will be lost.");
    } else {
      h.loop.quit = true;
    }
  }
  page_footer(h);
  // Set after the Continue row has read it, and only when this page is on top: if a dialog covers
  // the first draw, the preference for Continue waits until the page is really in front.
  if (ui_state(h).drawing_top) ui_state(h).main_page_shown = true;
  draw_main_card(h);
  // Back returns to the game; without one there is nothing behind the main page, so it stays open.
  if (page_back(h) && running) close_menu(h);
}

void page_pause(HostState& h) {
  // One version alone also gets the game wording, as there is no other to tell it from. "Restart
  // Current Version" therefore appears only with several versions and no item noun.
  const bool g = game_wording(h) || !several_versions(h);
  // Kept in a local because the header is given a pointer into it.
  const std::string status = movie_status(h);
  page_header(h, "Paused", status.empty() ? nullptr : status.c_str());
  if (item(h, "Resume", nullptr, nullptr, "Return to the game.")) close_menu(h);
  if (item(h, g ? "Restart Game" : "Restart Current Version", nullptr, nullptr,
           "Reset the board. Unsaved progress is lost.")) {
    ask_confirm(h, kConfirmRestart, 0, "Restart the game? Unsaved progress will be lost.");
  }
  if (save_states(h)) {
    char slot[16];
    // Shows the current slot, which confirm_action updates after an overwrite or a load from a
    // numbered slot.
    std::snprintf(slot, sizeof slot, "Slot %d", h.settings.slot);
    if (item(h, "Save State", slot, nullptr, "Choose a slot to save to.")) open_slot_page(h, kPageSaveState);
    if (item(h, "Load State", slot, nullptr, "Choose a slot to load.")) open_slot_page(h, kPageLoadState);
  }
  if (item(h, "Display Settings", nullptr, nullptr, "Scaling, filtering, CRT effects, colour and borders.")) {
    push_page(h, kPageDisplay);
  }
  if (item(h, "Audio Settings", nullptr, nullptr, "Volume, output device and latency.")) push_page(h, kPageAudio);
  if (item(h, "Controller Configuration", nullptr, nullptr, "Keyboard and controller mappings for both players.")) {
    push_page(h, kPageControls);
  }
  if (item(h, "Gadgets", nullptr, nullptr, "On-screen panels: FPS, frame time, input display and game information.")) {
    push_page(h, kPageGadgets);
  }
  if (item(h, "Extras", nullptr, nullptr, "Rewind, input movie recording, screenshots.")) push_page(h, kPageExtras);
  if (several_versions(h)) {
    if (item(h, game_wording(h) ? "Switch Game" : "Switch Version", adapter_title(h), nullptr,
             game_wording(h) ? "End this game and play another one." : "End this game and play another version.")) {
      refresh_rom_states(h);
      push_page(h, kPageVersionSelect);
    }
  }
  // The help text and the question both use this value, and confirm_action passes the same setting
  // to end_game, so all three agree.
  const bool autosave_menu = h.settings.autosave_menu != 0;
  if (item(h, "Return to Main Menu", nullptr, nullptr,
           autosave_menu ? "Leaves the game; it is autosaved first." : "Leaves the game without saving.")) {
    ask_confirm(h, kConfirmMainMenu, 0, "%s",
                autosave_menu ? "Return to the main menu? The game will be autosaved."
                              : "Return to the main menu? Unsaved progress will be lost.");
  }
  if (item(h, "Exit", nullptr, nullptr, "Quit to the desktop.")) {
    ask_confirm(h, kConfirmExit, 0, "%s",
                h.settings.autosave_exit ? "Exit to the desktop? The game will be autosaved."
                                         : "Exit to the desktop? Unsaved progress will be lost.");
  }
  page_footer(h);
  // Back resumes the game rather than only removing this page.
  if (page_back(h)) close_menu(h);
}

void page_about(HostState& h) {
  UiState& ui = ui_state(h);
  const int s = h.video.ui_scale;
  const PageLayout l = page_layout(s, h.video.output_width, h.video.output_height);
  page_header(h, "About", nullptr);
  const Font& font = ui.font;
  const int room = l.width - 2 * l.x0;
  // Each block is drawn at y, and draw_wrapped returns where the next one may start, so long texts
  // push the rest down.
  int y = s * 160 / 100;
  for (const char* block : {h.app ? h.app->description : nullptr, h.adapter.version_label}) {
    // The application may be absent and either text may be null or empty; such a block takes no
    // space.
    if (!block || !block[0]) continue;
    y = font.draw_wrapped(block, l.x0, y, room, s * 21 / 100, s * 30 / 100, kDialogBodyColour);
    y += s * 10 / 100;
  }
  SDL_version linked{};
  // Asks the SDL library in use at run time, which may be newer than the headers the program was
  // built with.
  SDL_GetVersion(&linked);
  SDL_RendererInfo info{};
  // The name is used only if there is a renderer, the query succeeds and a name is given;
  // otherwise a general word is printed.
  const char* renderer = h.renderer && SDL_GetRendererInfo(h.renderer, &info) == 0 && info.name ? info.name : nullptr;
  char sdl_line[128];
  std::snprintf(sdl_line, sizeof sdl_line, "SDL %d.%d.%d   Renderer: %s", linked.major, linked.minor, linked.patch,
                renderer ? renderer : "SDL_Renderer");
  const std::string lines[] = {
      "Data folder: " + h.paths.folder,
      "Profile: " + (h.profile.loaded ? h.profile.path : std::string("none (adapter defaults)")),
      h.features.summary,
      h.rom_warning,
      sdl_line,
  };
  const int size = s * 18 / 100;
  for (const std::string& line : lines) {
    // The feature summary and the ROM warning can be empty, and then leave no gap.
    if (line.empty()) continue;
    y = font.draw_wrapped(line, l.x0, y, room, size, s * 26 / 100, kDialogSecondaryColour);
  }
  page_footer(h);
  // The page has no rows to choose from, so select closes it just as Back does, but only while it
  // is on top.
  if (ui.drawing_top && (h.signals.select || h.signals.back)) pop_page(h);
}

}  // namespace vx4k
