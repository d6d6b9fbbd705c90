// The Gameplay, Gadgets, gadget editor and Extras pages.
#include <algorithm>
#include <cstdint>
#include <string>

#include "frontend/host_state.h"
#include "frontend/draw.h"
#include "frontend/menu.h"
#include "frontend/messages.h"
#include "frontend/settings_io.h"
#include "frontend/video.h"
#include "ui/menu.h"
#include "ui/page_rows.h"
#include "ui/pages.h"
#include "ui/settings_values.h"

namespace vx4k {

namespace {

// What the Extras page shows of the input movie and the rewind history, through the persistence
// hooks; without them the page offers neither movie action and shows no history.
struct MovieAndRewind {
  std::string movie_status;
  // Derived from the status text below, so the page needs no separate hook to learn whether a
  // recording is going on.
  bool recording = false;
  size_t history_entries = 0;
  uint64_t history_bytes = 0;
};

MovieAndRewind movie_and_rewind(HostState& h) {
  MovieAndRewind m;
  if (h.hooks.movie_status) m.movie_status = h.hooks.movie_status(h);
  // A search from position 0 backwards can match at the start alone, so this is a prefix test:
  // "REC 12" gives 0 and counts as recording, while an empty text gives npos and does not.
  m.recording = m.movie_status.rfind("REC", 0) == 0;
  // The hook writes through both references. Without it the zeros set in the struct stand, and
  // zero entries hide the history row.
  if (h.hooks.rewind_usage) h.hooks.rewind_usage(h, m.history_entries, m.history_bytes);
  return m;
}

// The enum value is the index into the effective features, with no range check here.
bool supports(const HostState& h, Feature feature) { return h.features.effective[static_cast<size_t>(feature)]; }

}  // namespace

void page_gameplay(HostState& h) {
  page_header(h, "Gameplay", "Cabinet DIP switches - applied when the game is next started or restarted");

  auto& words = h.settings.dip_words;
  // The table pointer is tested in the loop condition, so an adapter with a count but no table
  // gets no rows.
  for (int i = 0; i < h.adapter.dip_setting_count && h.adapter.dip_settings; ++i) {
    const DipSetting& setting = h.adapter.dip_settings[i];
    // A switch whose bank has no word in the settings gets no row. This must come before the
    // indexing below; with two words, banks 0 and 1 pass and 2 is skipped.
    if (setting.bank < 0 || setting.bank >= static_cast<int>(words.size())) continue;
    uint16_t& word = words[static_cast<size_t>(setting.bank)];
    int delta = 0;
    // Enter counts as one step forward, so a switch can be changed with that key alone.
    if (item(h, setting.label, dip_value_label(setting, word), &delta, nullptr)) delta = 1;
    // The word is a reference into the settings, so the step is stored at once. The whole word is
    // passed and returned because the setting is a part of its bank.
    if (delta != 0) word = dip_step_word(setting, word, delta);
  }
  // Writes into the same words the rows above were drawn from, so those rows show the defaults
  // from the next call on.
  if (item(h, "Restore Defaults", nullptr, nullptr, nullptr)) restore_dip_defaults(h.adapter, words);
  if (h.loop.game_running && item(h, "Restart Now to Apply", nullptr, nullptr, nullptr)) {
    ask_confirm(h, kConfirmRestart, 0, "Restart the game with the new switch settings? Unsaved progress will be lost.");
  }

  page_footer(h);
  back_saves_and_pops(h);
}

void page_gadgets(HostState& h) {
  page_header(h, "Gadgets", "Enter: position and size");

  for (int g = 0; g < gadget_count(h.adapter); ++g) {
    GadgetConfig& gadget = gadget_config(h.settings, g);
    const char* help = nullptr;
    if (g == kGadgetInputDisplay) help = "Shows the inputs sent to the board each frame.";
    if (g >= kFixedGadgetCount) help = "Read from the game's verified RAM layout.";
    int delta = 0;
    // Activation takes precedence over a step. A step in either direction toggles the gadget, as
    // there are just two values.
    if (item(h, gadget_label(h.adapter, g), gadget_value_text(gadget).c_str(), &delta, help)) {
      // The editor page takes no argument and reads its gadget from here, so the index has to be
      // stored along with the push.
      ui_state(h).edited_gadget = g;
      push_page(h, kPageGadgetEditor);
    } else if (delta != 0) {
      gadget.enabled = gadget.enabled ? 0 : 1;
    }
  }

  page_footer(h);
  back_saves_and_pops(h);
}

void page_gadget_editor(HostState& h) {
  // The stored index may not fit the current adapter: with four gadgets, 6 becomes 3. The adapter
  // must offer at least one gadget, as std::clamp needs an upper bound that is not below the lower
  // one.
  int g = std::clamp(ui_state(h).edited_gadget, 0, gadget_count(h.adapter) - 1);
  GadgetConfig& gadget = gadget_config(h.settings, g);
  page_header(h, gadget_label(h.adapter, g), nullptr);

  toggle_row(h, "Enabled", gadget.enabled, "On", "Off", nullptr);
  int delta = 0;
  // The return value is unused here and for the size: those two rows change through the delta, not
  // through activation.
  item(h, "Position", gadget_position_name(gadget.position), &delta, nullptr);
  // The clamp repairs a stored value outside the six positions before stepping, so 9 is treated as
  // 5 and the step starts from a valid position.
  if (delta != 0) gadget.position = step_wrapped(std::clamp(gadget.position, 0, 5), delta, 6);
  // The rows share this variable, so it is cleared between them to keep one row's step from
  // reaching the next.
  delta = 0;
  item(h, "Size", gadget_size_name(gadget.size), &delta, nullptr);
  if (delta != 0) gadget.size = step_wrapped(std::clamp(gadget.size, 0, 2), delta, 3);
  delta = 0;
  if (item(h, "Offset X", offset_text(gadget.offset_x).c_str(), &delta, "Fine horizontal adjustment in UI pixels.")) {
    delta = 1;
  }
  if (delta != 0) {
    // Offsets stop at their limits instead of wrapping round, unlike position and size, so a
    // gadget does not jump across the screen.
    gadget.offset_x =
        step_clamped(gadget.offset_x, delta, kGadgetOffsetStep, -kGadgetOffsetXLimit, kGadgetOffsetXLimit);
  }
  delta = 0;
  if (item(h, "Offset Y", offset_text(gadget.offset_y).c_str(), &delta, nullptr)) delta = 1;
  if (delta != 0) {
    gadget.offset_y =
        step_clamped(gadget.offset_y, delta, kGadgetOffsetStep, -kGadgetOffsetYLimit, kGadgetOffsetYLimit);
  }

  page_footer(h);
  back_saves_and_pops(h);
}

void page_extras(HostState& h) {
  Settings& s = h.settings;
  // Read once before the rows, so the movie rows agree with one another during a call. After Stop
  // Recording is activated, Play Latest Movie stays disabled until the next call.
  MovieAndRewind movie = movie_and_rewind(h);
  bool running = h.loop.game_running;
  page_header(h, "Extras", nullptr);

  bool rewind_supported = supports(h, kFeatureRewind);
  int delta = 0;
  // Without support the row stays visible but disabled, and the stored choice is left alone for a
  // game that has rewind.
  bool flip = item_enabled(h, "Rewind", rewind_supported ? on_off_text(s.rewind) : "Unsupported", rewind_supported,
                           &delta, "Hold the Rewind hotkey (Backspace) to step back in time.");
  if (rewind_supported && (flip || delta != 0)) {
    s.rewind = s.rewind ? 0 : 1;
    // Runs after the setting has changed, so the hook finds the new value. With no game running
    // there is nothing to reset.
    if (running && h.hooks.reset_rewind) h.hooks.reset_rewind(h);
  }
  delta = 0;
  // Read after the toggle above, so the limit row is enabled or disabled in the same call.
  bool rewind_on = s.rewind != 0;
  if (item_enabled(h, "Rewind Memory Limit", megabytes_text(s.rewind_mb).c_str(), rewind_on, &delta,
                   "Older history is discarded beyond this budget.")) {
    delta = 1;
  }
  // The history's budget follows the setting; the next capture trims the history to it.
  if (rewind_on && delta != 0) {
    s.rewind_mb = step_clamped(s.rewind_mb, delta, kRewindLimitStepMb, kRewindLimitLeastMb, kRewindLimitMostMb);
  }
  if (movie.history_entries > 0) {
    // A disabled row serves as a plain information line; its result is ignored.
    item_enabled(h, "Rewind History",
                 rewind_history_value(movie.history_entries, movie.history_bytes, h.adapter.fps).c_str(), false,
                 nullptr, nullptr);
  }
  toggle_row(h, "Autosave on Exit", s.autosave_exit, "On", "Off", nullptr);
  toggle_row(h, "Autosave on Main Menu", s.autosave_menu, "On", "Off", nullptr);
  toggle_row(h, "Pause When Unfocused", s.pause_on_focus_loss, "On", "Off", nullptr);

  if (!movie.recording) {
    // Includes the hook itself, because the call below has no null test of its own and relies on a
    // disabled row not being activated.
    bool can_record = running && supports(h, kFeatureInputMovies) && h.hooks.start_recording;
    if (item_enabled(h, "Record Input Movie", nullptr, can_record, nullptr,
                     "Records your inputs from the current moment; replays exactly.")) {
      h.hooks.start_recording(h);
      close_menu(h);
    }
  } else if (item(h, "Stop Recording", nullptr, nullptr, movie.movie_status.c_str()) && h.hooks.stop_movie) {
    // The row is evaluated before the hook in the condition above, so it is drawn even when there
    // is no hook to stop the movie.
    h.hooks.stop_movie(h);
  }
  // Needs a ready game but not a running one, so a movie can also be started from outside a game.
  bool can_play = h.loop.game_ready && !movie.recording && h.hooks.play_latest_movie;
  if (item_enabled(h, "Play Latest Movie", nullptr, can_play, nullptr,
                   "Loads the movie's starting point and replays its inputs.")) {
    if (running) {
      ask_confirm(h, kConfirmPlayMovie, 99, "Play the latest movie? Unsaved progress will be lost.");
    } else {
      // With no game to lose there is no question. The menu stays open when the hook reports
      // failure.
      if (h.hooks.play_latest_movie(h)) close_menu(h);
    }
  }
  // The row comes first in the condition so that it is drawn whether or not the hook exists; its
  // help shows the target folder.
  if (item_enabled(h, "Take Screenshot", nullptr, running, nullptr, h.paths.screenshots.c_str()) &&
      h.hooks.take_screenshot) {
    h.hooks.take_screenshot(h);
  }
  item_enabled(h, "Data Folder", h.paths.folder.c_str(), false, nullptr,
               "Settings, save states, screenshots, movies and the log live here.");
  if (item(h, "Reset All Settings", nullptr, nullptr, "Restores every setting and mapping. Save states are kept.")) {
    // Nothing is reset here; this only raises the question.
    ask_confirm(h, kConfirmResetSettings, 0, "Reset all settings and controls to defaults? Save states are kept.");
  }

  page_footer(h);
  back_saves_and_pops(h);
}

}  // namespace vx4k
