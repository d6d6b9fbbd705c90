/*
 * Checks the menu at two levels. Pure functions for navigation, layout and cursor settling are run
 * through tables of inputs and expected numbers. The page and dialog tests use a fixture that owns
 * the host state: a test opens a page, passes signals to a frame, then reads the page stack, the
 * loop flags and the settings. Effects outside the menu are read from the fake persistence and the
 * adapter log, whose counters add up within a test. Rows are mostly found by their help text, so
 * the wording of that text is part of what is checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "menu_fixture.h"
#include "ui/colours.h"
#include "frontend/events.h"
#include "frontend/pointer.h"
#include "ui/gadget_layout.h"

namespace vx4k {
namespace {

// ---- Navigation and layout: plain arithmetic -------------------------------------------------------

struct NavigationCase {
  const char* name;
  // The position before the signals are applied. count is the length of the whole list, visible
  // how many rows fit on the screen, and scroll the index of the row drawn at the top.
  int count, visible, cursor, scroll;
  MenuSignals signals;
  int want_cursor, want_scroll;
};

// Takes a pointer to member, so one helper can raise whichever bool signal a case needs while the
// others keep their defaults.
MenuSignals signal(bool MenuSignals::*which) {
  MenuSignals s;
  s.*which = true;
  return s;
}
// Positive steps move the cursor up and negative ones down: wheel(-3) takes row 0 to row 3.
MenuSignals wheel(int steps) {
  MenuSignals s;
  s.wheel = steps;
  return s;
}

// Single steps wrap, while pages and the wheel are clamped. A page moves the cursor by the visible
// count, and the offset then follows just far enough: from row 0 with 10 visible the cursor goes
// to 10 and the offset to 10 - 10 + 1 = 1. The offset is also held to at most count - visible,
// which is 20 for 30 rows, and to 0 when the list is shorter than the screen.
TEST(Navigation, WrapsOnlyForSingleStepsAndKeepsTheCursorVisible) {
  const NavigationCase cases[] = {
      {"down on the last row wraps", 30, 10, 29, 20, signal(&MenuSignals::down), 0, 0},
      {"up on the first row wraps", 30, 10, 0, 0, signal(&MenuSignals::up), 29, 20},
      {"page down on the last row stays", 30, 10, 29, 20, signal(&MenuSignals::page_down), 29, 20},
      {"page up on the first row stays", 30, 10, 0, 0, signal(&MenuSignals::page_up), 0, 0},
      {"page down from row 0 shows row 10 last", 30, 10, 0, 0, signal(&MenuSignals::page_down), 10, 1},
      {"page up scrolls the cursor to the top", 30, 10, 15, 6, signal(&MenuSignals::page_up), 5, 5},
      {"the wheel up stops at the first row", 30, 10, 1, 0, wheel(3), 0, 0},
      {"the wheel down stops at the last row", 30, 10, 27, 18, wheel(-5), 29, 20},
      {"the wheel down moves by its steps", 30, 10, 0, 0, wheel(-3), 3, 0},
      {"no signal keeps everything", 30, 10, 12, 5, MenuSignals{}, 12, 5},
      {"a cursor past a shrunk list comes back", 5, 10, 9, 4, MenuSignals{}, 4, 0},
      {"a short list never scrolls", 3, 10, 1, 2, signal(&MenuSignals::down), 2, 0},
      {"the offset never leaves empty rows", 30, 10, 25, 24, MenuSignals{}, 25, 20},
  };
  for (const NavigationCase& c : cases) {
    // The cases without a signal matter too: navigate has to repair a stored position that no
    // longer fits. With 5 rows left, cursor 9 becomes 4 and scroll 4 becomes 0.
    ListPosition got = navigate({c.cursor, c.scroll}, c.count, c.visible, c.signals);
    EXPECT_EQ(got.cursor, c.want_cursor) << c.name;
    EXPECT_EQ(got.scroll, c.want_scroll) << c.name;
  }
}

// Pins exact pixel values, because the integer rounding at small scales decides how many rows fit.
// At scale 50 the list runs from 73 to 445 with a pitch of 24; 372 / 24 is 15.5, so 15 rows are
// visible and the half row is dropped.
TEST(Layout, FollowsTheUiScaleAndTheOutputSize) {
  struct Case {
    int width, height;
    int x0, y0, list_top, pitch, row_height, list_bottom, visible, list_width;
  };
  const Case cases[] = {
      {1280, 800, 40, 36, 146, 48, 42, 730, 12, 548},  // S 100
      {640, 480, 20, 18, 73, 24, 21, 445, 15, 274},    // S 50
      {800, 1280, 24, 22, 90, 29, 26, 1237, 39, 344},  // S 62, a rotated window
      {320, 240, 18, 16, 65, 21, 19, 209, 6, 216},     // S 45, the smallest window
  };
  for (const Case& c : cases) {
    // The layout gets the scale and the window size separately: the scale sets the sizes of the
    // parts, while the height also decides where the list ends. That is why the rotated window, at
    // scale 62, still shows 39 rows.
    const PageLayout l = page_layout(ui_scale(c.width, c.height), c.width, c.height);
    EXPECT_EQ(l.x0, c.x0) << c.width;
    EXPECT_EQ(l.y0, c.y0) << c.width;
    EXPECT_EQ(l.list_top, c.list_top) << c.width;
    EXPECT_EQ(l.pitch, c.pitch) << c.width;
    EXPECT_EQ(l.row_height, c.row_height) << c.width;
    EXPECT_EQ(l.list_bottom, c.list_bottom) << c.width;
    EXPECT_EQ(l.visible_rows, c.visible) << c.width;
    EXPECT_EQ(l.list_width, c.list_width) << c.width;
  }
}

// Full screen at 1920 x 1080 used to grow the text until the pause page's 12 rows scrolled and Exit
// was below the edge. Wherever 12 rows fit at the smallest text, they fit at the size the window gets;
// no visible row reaches the footer, and a toast stays above the footer's separator.
TEST(Layout, ATwelveRowPageFitsAtEverySizeThatHasRoomForIt) {
  const FontMetrics m = FontMetrics::embedded();
  // One check shared by the named sizes and the sweep below. The trace puts the window size into a
  // failure message, without which a failure among thousands of sizes could not be placed.
  const auto check = [&](int width, int height) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const int s = ui_scale(width, height);
    const PageLayout l = page_layout(s, width, height);
    // 45 is the scale of the smallest window, so this asks whether 12 rows could fit at all. At
    // 320 x 240 just 6 do, and nothing is demanded of the row count there.
    if (page_layout(45, width, height).visible_rows >= 12) {
      EXPECT_GE(l.visible_rows, 12);
    }
    // The separator lies 62 units above the lower edge at scale 100. In a 1280 x 800 window that
    // is y = 738, and the twelfth row ends at 146 + 11 * 48 + 42 = 716, which leaves 22 pixels
    // between them.
    const int separator = height - s * 62 / 100;
    EXPECT_LE(l.list_top + (l.visible_rows - 1) * l.pitch + l.row_height, separator);
    const ToastLayout toast = toast_layout(m, "Saved to slot 3", s, width, height);
    EXPECT_LE(toast.pill.y + toast.pill.h, separator);
    EXPECT_GE(toast.pill.y, 0);
  };
  struct Named {
    int width, height, scale, visible;
  };
  const Named named[] = {
      {3840, 2160, 272, 12}, {1920, 1080, 136, 12}, {1280, 800, 100, 12},
      {640, 480, 50, 15},    {320, 240, 45, 6},     {800, 1280, 62, 39},
  };
  for (const Named& n : named) {
    check(n.width, n.height);
    // The exact scales are pinned as well, since the inequalities in check would still hold if the
    // text became needlessly small.
    EXPECT_EQ(ui_scale(n.width, n.height), n.scale) << n.width << " x " << n.height;
    EXPECT_EQ(page_layout(n.scale, n.width, n.height).visible_rows, n.visible) << n.width << " x " << n.height;
  }
  // Every height from 240 to 2160, at the common screen shapes and at the widest window.
  for (int height = 240; height <= 2160; ++height) {
    // Steps through single pixels of height because the divisions round differently from one
    // height to the next; a row can be lost at one size and fit again at its neighbour.
    for (int width : {height * 4 / 3, height * 16 / 10, height * 16 / 9, 3840}) check(std::max(width, 320), height);
  }
}

// Label and value share one row of limited width. The label's text size may drop from 24 to no
// less than 17, and a value that is still too long is cut and ends in three dots. The expectations
// measure the text that comes back, not the text that went in.
TEST(Layout, AValueIsShortenedAndNeverOverlapsTheLabel) {
  const FontMetrics m = FontMetrics::embedded();
  const PageLayout l = page_layout(100, 1280, 800);
  const char* long_label = "Rewind Memory Limit and a great deal more text";
  struct Case {
    const char* label;
    const char* value;
    bool arrows;
  };
  const Case cases[] = {
      {long_label, "ABCDEFGHIJKLMNOPQRST", false},
      {long_label, "ABCDEFGHIJKLMNOPQRST", true},
      {"Mode", "Fullscreen", true},
      {"Output Device", "A very long audio device name from the system", false},
  };
  for (const Case& c : cases) {
    const RowText row = layout_row(m, l, c.label, c.value, c.arrows);
    EXPECT_LE(row.label_x + m.text_width(row.label.text, row.label.size), row.value_left) << c.label;
    // The value's edges have to match the width of the final text, with its arrows or dots
    // included. Edges computed before shortening would make the overlap check above meaningless.
    EXPECT_EQ(row.value_right - row.value_left, m.text_width(row.value, row.value_size));
    EXPECT_GE(row.label.size, 17);
    EXPECT_LE(row.label.size, 24);
  }
  // The two extremes: a crowded row has its value cut, whereas a row with room keeps both texts
  // unchanged and the label at the full size of 24.
  const RowText crowded = layout_row(m, l, long_label, "ABCDEFGHIJKLMNOPQRST", false);
  EXPECT_EQ(crowded.value.substr(crowded.value.size() - 3), "...");
  const RowText plain = layout_row(m, l, "Mode", "Fullscreen", false);
  EXPECT_EQ(plain.value, "Fullscreen");
  EXPECT_EQ(plain.label.text, "Mode");
  EXPECT_EQ(plain.label.size, 24);
  EXPECT_EQ(layout_row(m, l, "Mode", "Fullscreen", true).value, "<  Fullscreen  >");
  // A null value stands for a row without one and must give an empty text.
  EXPECT_TRUE(layout_row(m, l, "Exit", nullptr, false).value.empty());
}

// ---- Rows, highlight and pointer ----------------------------------------------------------------

using MenuPages = MenuFixture;

TEST_F(MenuPages, ADisabledRowTakesTheHighlightButIgnoresSelect) {
  HostState& h = *h_;
  // Activating an empty path has to fail, which leaves the host without a game that could be
  // started; the grey rows below depend on it.
  ASSERT_FALSE(activate_rom(h, ""));
  open_menu(h, kPageMain);
  frame();
  // The page comes up on ROM Selection, the first row that can be chosen (not on a grey Start Game,
  // Continue or Load State); the highlight is then moved up to Start Game.
  EXPECT_EQ(cursor(), 3);
  EXPECT_EQ(ui().help, h.rom_path);
  // Page up is clamped at the first row, so it reaches row 0 from row 3 in one press and stops
  // there even though that row is disabled.
  frame(press(&MenuSignals::page_up));
  EXPECT_EQ(cursor(), 0);
  // The help text belongs to the row that was drawn, so one more frame is needed after the cursor
  // has moved.
  frame();
  EXPECT_EQ(ui().help, "Select a ROM set first.");
  frame(press(&MenuSignals::select));
  EXPECT_EQ(test_adapter_log().reset_calls, 0);
  EXPECT_FALSE(h.loop.game_running);
  EXPECT_EQ(top(), kPageMain);

  // Drawn grey: no pixel of the label is brighter than the disabled colour.
  const PageLayout l = page_layout(100, kWidth, kHeight);
  // Takes the green byte of each pixel as its brightness, over the part of the first row where the
  // label is drawn. The lower bound is needed because a blank row would satisfy the upper one.
  uint32_t brightest = 0;
  for (int y = l.list_top; y < l.list_top + l.row_height; ++y) {
    for (int x = l.x0 + 8; x < l.x0 + 200; ++x) brightest = std::max(brightest, (pixel(x, y) >> 8) & 0xFF);
  }
  EXPECT_GE(brightest, 0x58u);
  EXPECT_LE(brightest, 0x70u);

  // Row 1 is grey as well. Stepping does not skip disabled rows, so their help text, which tells
  // why they cannot be used, stays within reach.
  frame(press(&MenuSignals::down));
  EXPECT_EQ(cursor(), 1);
}

// settled_cursor picks the row a page comes up on. A preferred index of -1 means no preference. A
// mere preference counts when the current row is unusable, an outright one also moves a usable
// cursor, and a preferred row that is itself unusable is ignored. With no usable row the cursor
// stays, so callers cannot assume that the result can be chosen.
TEST(CursorSettling, APageComesUpOnARowThatCanBeChosen) {
  struct Case {
    const char* name;
    int cursor;
    std::vector<bool> usable;
    int preferred;
    bool outright;
    int want;
  };
  const Case cases[] = {
      {"a usable row keeps the cursor", 1, {true, true, true}, -1, false, 1},
      {"from an unusable row to the first usable one", 0, {false, false, true, true}, -1, false, 2},
      {"from an unusable row to the preferred one", 0, {false, true, false, true}, 3, false, 3},
      {"an unusable preferred row is passed over", 0, {false, true, false, false}, 2, false, 1},
      {"a usable row keeps the cursor from a mere preference", 1, {true, true, true}, 2, false, 1},
      {"an outright preference moves a usable cursor", 1, {true, true, true}, 2, true, 2},
      {"nothing usable leaves the cursor", 2, {false, false, false}, -1, false, 2},
      {"a cursor past the rows comes to a usable one", 7, {false, true}, -1, false, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(settled_cursor(c.cursor, c.usable, c.preferred, c.outright), c.want) << c.name;
}

// At first start the highlight sits on Continue when there is an autosave to carry on from.
TEST_F(MenuPages, AtFirstStartTheHighlightSitsOnContinue) {
  HostState& h = *h_;
  // Slot 0 is the autosave. Both flags are set because a save can exist and still be unusable.
  SlotSummary& autosave = fake_persistence().slots[0];
  autosave.exists = true;
  autosave.usable = true;
  open_menu(h, kPageMain);
  frame();
  EXPECT_EQ(ui().help, "Resume from the automatic save made when you last left a game.");
  // Later visits keep the cursor where the player left it.
  ui().cursor[kPageMain] = 0;
  // Leaving the page and coming back would show a preference for Continue being applied again; the
  // cursor set to row 0 by hand must survive the round trip.
  push_page(h, kPageDisplay);
  frame();
  pop_page(h);
  frame();
  EXPECT_EQ(cursor(), 0);
}

// Movement and clicks are separate signals. A resting pointer must not hold the highlight, or the
// keys could not move it away from the row beneath the pointer.
TEST_F(MenuPages, ThePointerHighlightsOnMovementAndAClickActivates) {
  HostState& h = *h_;
  open_menu(h, kPageMain);
  frame();
  const PageLayout l = page_layout(100, kWidth, kHeight);
  MenuSignals hover;
  hover.mouse_x = l.x0 + 100;
  // Five pixels into the third row. At a list top of 146 and a pitch of 48 this is y = 247, and
  // (247 - 146) / 48 gives row 2.
  hover.mouse_y = l.list_top + 2 * l.pitch + 5;
  frame(hover);
  EXPECT_EQ(cursor(), 0) << "a pointer that did not move changes nothing";
  hover.mouse_moved = true;
  frame(hover);
  EXPECT_EQ(cursor(), 2);

  const int about = row_with_help("Version, credits and licences.");
  ASSERT_GE(about, 0);
  // Cursor and offset go back to 0 so that the click position below can be worked out from the row
  // index alone; with a scrolled list the same y would hit another row.
  ui().cursor[kPageMain] = 0;
  ui().scroll[kPageMain] = 0;
  frame();
  MenuSignals click;
  click.mouse_x = l.x0 + 100;
  click.mouse_y = l.list_top + about * l.pitch + l.row_height / 2;
  // The click comes without a movement, so it has to find its row from the position and not from
  // the highlight, which is still on row 0.
  click.mouse_click = true;
  frame(click);
  EXPECT_EQ(top(), kPageAbout);
  frame(press(&MenuSignals::back));
  EXPECT_EQ(top(), kPageMain);
}

// Each frame drawn here moves the highlight by 35% of the distance that is left. With a top of 146
// and a pitch of 48 it goes to 162.8, then to 173.72, on its way to 194. The frame that takes the
// key press does not count as a step, because the highlight still aims at the old row.
TEST_F(MenuPages, TheHighlightEasesToItsRowAndJumpsOnAPageChange) {
  HostState& h = *h_;
  open_menu(h, kPageMain);
  const PageLayout l = page_layout(100, kWidth, kHeight);
  frame();
  EXPECT_FLOAT_EQ(ui().highlight_y, static_cast<float>(l.list_top));
  frame(press(&MenuSignals::down));
  frame();
  EXPECT_FLOAT_EQ(ui().highlight_y, l.list_top + 0.35f * l.pitch);
  frame();
  EXPECT_FLOAT_EQ(ui().highlight_y, l.list_top + (0.35f + 0.65f * 0.35f) * l.pitch);
  push_page(h, kPageAbout);
  frame();
  pop_page(h);
  frame();
  // The easing had covered about 58% of the way when the page was left. On return the highlight
  // stands on its row at once instead of finishing the movement.
  EXPECT_FLOAT_EQ(ui().highlight_y, static_cast<float>(l.list_top + l.pitch));
}

// The fade depends on the clock alone, so no frame is drawn between the readings. After 80 ms it
// is 80 * 255 / 160 = 127.5, cut to 127; after 180 ms it is held at 255.
TEST_F(MenuPages, TheHeaderFadesInOver160Milliseconds) {
  HostState& h = *h_;
  open_menu(h, kPageMain);
  EXPECT_EQ(page_fade(h), 0);
  clock_.advance_ms(80);
  EXPECT_EQ(page_fade(h), 127);
  clock_.advance_ms(100);
  EXPECT_EQ(page_fade(h), 255);
}

// ---- The main, pause and about pages --------------------------------------------------------------

TEST_F(MenuPages, MainPageStartsTheGameAndBackClosesOnlyARunningGame) {
  HostState& h = *h_;
  open_menu(h, kPageMain);
  // With no game behind the menu, closing it would leave nothing to show, so back is ignored on
  // the bottom page.
  frame(press(&MenuSignals::back));
  EXPECT_TRUE(h.loop.menu_open);
  choose("Start the game from power-on.");
  EXPECT_TRUE(h.loop.game_running);
  EXPECT_FALSE(h.loop.menu_open);
  EXPECT_EQ(test_adapter_log().reset_calls, 1);

  open_menu(h, kPageMain);
  // A running game puts the way back to it at row 0, which shifts the meaning of row numbers; this
  // is a reason to find rows by their help text.
  EXPECT_EQ(row_with_help("Return to the game in progress."), 0);
  frame(press(&MenuSignals::back));
  EXPECT_FALSE(h.loop.menu_open);

  open_menu(h, kPageMain);
  // The same row that started a game at once now has to ask first, because a reset would throw
  // away the game in progress.
  choose("Start the game from power-on.");
  EXPECT_EQ(top(), kPageConfirm);
  EXPECT_EQ(h.menu.confirm_kind, kConfirmNewGame);
  EXPECT_EQ(h.menu.confirm_question, "Start a new game? Unsaved progress in the current game will be lost.");
}

TEST_F(MenuPages, ContinueNeedsAUsableAutosave) {
  HostState& h = *h_;
  const std::string help = "Resume from the automatic save made when you last left a game.";
  open_menu(h, kPageMain);
  choose(help);
  EXPECT_TRUE(fake_persistence().loaded.empty()) << "no autosave: the row is disabled";

  // The slot is filled while the page is already open. The row has to follow the current summary,
  // not the one that held when the menu came up.
  fake_persistence().slots[0].exists = true;
  fake_persistence().slots[0].usable = true;
  choose(help);
  EXPECT_EQ(fake_persistence().loaded, std::vector<int>{0});
  EXPECT_FALSE(h.loop.menu_open);

  // Beneath the main page lies the pause page of a game in progress, so Continue may not load
  // directly. The slot number travels with the question in confirm_value and is used when the
  // answer is Yes.
  open_menu(h, kPagePause);
  push_page(h, kPageMain);
  choose(help);
  EXPECT_EQ(top(), kPageConfirm);
  EXPECT_EQ(h.menu.confirm_kind, kConfirmLoadSlot);
  EXPECT_EQ(h.menu.confirm_value, 0);
  EXPECT_EQ(h.menu.confirm_question, "Continue from the autosave? Unsaved progress will be lost.");
}

TEST_F(MenuPages, MainPageRescansTheSlotsWhenAsked) {
  HostState& h = *h_;
  // The request is a flag that the first scan has to clear. Two frames are drawn to show that the
  // second one does not read the slots again.
  h.menu.rescan_slots = true;
  open_menu(h, kPageMain);
  frame();
  frame();
  EXPECT_EQ(fake_persistence().scans, 1);
}

TEST_F(MenuPages, ExitQuitsAtOnceWithoutAGameAndAsksWithOne) {
  HostState& h = *h_;
  open_menu(h, kPageMain);
  choose("Quit to the desktop.");
  EXPECT_TRUE(h.loop.quit);

  // Clears the flag from the first half by hand; otherwise the later check that nothing quits
  // before the answer would fail.
  h.loop.quit = false;
  start_new_game(h);
  h.settings.autosave_exit = 0;
  open_menu(h, kPageMain);
  choose("Quit to the desktop.");
  EXPECT_FALSE(h.loop.quit);
  EXPECT_EQ(h.menu.confirm_kind, kConfirmExit);
  EXPECT_EQ(h.menu.confirm_question, "Exit the game? Unsaved progress will be lost.");
}

// The questions must tell truthfully what happens to the progress. The row that leads to the main
// menu also changes its help text with the setting, so choose finds it only if the page has
// followed the change. Restart warns of lost progress even with autosave on.
TEST_F(MenuPages, PausePageQuestionsFollowTheAutosaveSettings) {
  HostState& h = *h_;
  start_new_game(h);
  struct Case {
    int autosave;
    const char* help;
    int kind;
    const char* question;
  };
  const Case cases[] = {
      {1, "Leaves the game; it is autosaved first.", kConfirmMainMenu,
       "Return to the main menu? The game will be autosaved."},
      {0, "Leaves the game without saving.", kConfirmMainMenu,
       "Return to the main menu? Unsaved progress will be lost."},
      {1, "Quit to the desktop.", kConfirmExit, "Exit to the desktop? The game will be autosaved."},
      {0, "Quit to the desktop.", kConfirmExit, "Exit to the desktop? Unsaved progress will be lost."},
      {1, "Reset the board. Unsaved progress is lost.", kConfirmRestart,
       "Restart the game? Unsaved progress will be lost."},
  };
  for (const Case& c : cases) {
    h.settings.autosave_exit = c.autosave;
    h.settings.autosave_menu = c.autosave;
    // Opening the menu afresh puts the pause page on top again, where the question of the case
    // before would otherwise still be.
    open_menu(h, kPagePause);
    choose(c.help);
    EXPECT_EQ(top(), kPageConfirm) << c.help;
    EXPECT_EQ(h.menu.confirm_kind, c.kind) << c.help;
    EXPECT_EQ(h.menu.confirm_question, c.question);
  }
  open_menu(h, kPagePause);
  choose("Return to the game.");
  EXPECT_FALSE(h.loop.menu_open);
  open_menu(h, kPagePause);
  frame(press(&MenuSignals::back));
  EXPECT_FALSE(h.loop.menu_open);
}

TEST_F(MenuPages, PausePageRowsLeadToTheirPages) {
  HostState& h = *h_;
  start_new_game(h);
  open_menu(h, kPagePause);
  // The settings pages answer with their own id on the stack for one frame at least.
  const std::pair<const char*, int> rows[] = {
      {"Scaling, filtering, CRT effects, colour and borders.", kPageDisplay},
      {"Volume, output device and latency.", kPageAudio},
      {"Keyboard and controller mappings for both players.", kPageControls},
      {"Rewind, input movie recording, screenshots.", kPageExtras},
  };
  for (const auto& [help, page] : rows) {
    // More than a check that the row exists: the lookup leaves the cursor on the row it found, and
    // the select sent next relies on that.
    ASSERT_GE(row_with_help(help), 0) << help;
    h_->signals = press(&MenuSignals::select);
    // Draws the menu page directly instead of running a whole frame, so that the stack is read
    // right after the select was handled.
    draw_menu_page(h);
    EXPECT_EQ(top(), page) << help;
    // Cuts the stack back to the pause page without going through pop_page or the opened page's
    // own handling of back.
    h.menu.depth = 1;
  }
  // Scans made by the pages visited above must not count towards the single one expected here.
  fake_persistence().scans = 0;
  choose("Choose a slot to save to.");
  frame();
  EXPECT_EQ(top(), kPageSaveState);
  EXPECT_EQ(fake_persistence().scans, 1) << "the slots are scanned as the page opens";
}

TEST_F(MenuPages, AboutPageLeavesOnSelectOrBack) {
  HostState& h = *h_;
  open_menu(h, kPageMain);
  push_page(h, kPageAbout);
  frame();
  // The page has no rows, so select has nothing to activate and is free to act like back.
  EXPECT_EQ(ui().row_count[kPageAbout], 0);
  frame(press(&MenuSignals::select));
  EXPECT_EQ(top(), kPageMain);
  push_page(h, kPageAbout);
  frame(press(&MenuSignals::back));
  EXPECT_EQ(top(), kPageMain);
}

// ---- Dialogs ------------------------------------------------------------------------------------

TEST_F(MenuPages, TheQuestionOpensOnNoSoSelectAtOnceCancels) {
  HostState& h = *h_;
  start_new_game(h);
  open_menu(h, kPagePause);
  frame();
  ask_confirm(h, kConfirmExit, 0, "Exit to the desktop? The game will be autosaved.");
  // The select arrives in the very first frame of the question. A key still pressed from choosing
  // the row must not be able to confirm.
  frame(press(&MenuSignals::select));
  EXPECT_FALSE(h.loop.quit);
  EXPECT_EQ(fake_persistence().end_game_calls, 0);
  EXPECT_EQ(top(), kPagePause);

  // Left picks "Yes" and right "No" again; back leaves without an answer, and the page beneath
  // never sees it.
  ask_confirm(h, kConfirmExit, 0, "Exit?");
  frame(press(&MenuSignals::left));
  EXPECT_EQ(ui().confirm_choice, 0);
  frame(press(&MenuSignals::down));
  EXPECT_EQ(ui().confirm_choice, 1);
  // Moves the choice to Yes again before back is pressed. This shows that back cancels whatever is
  // highlighted, and it leaves a state in which the next question would open on Yes if the choice
  // were carried over.
  frame(press(&MenuSignals::up));
  frame(press(&MenuSignals::back));
  EXPECT_EQ(top(), kPagePause);
  // Back on the pause page itself closes the menu, so a menu that is still open proves that one
  // press was not handled twice.
  EXPECT_TRUE(h.loop.menu_open);
  EXPECT_FALSE(h.loop.quit);

  ask_confirm(h, kConfirmExit, 0, "Exit?");
  frame();
  EXPECT_EQ(ui().confirm_choice, 1) << "a new question starts on No";
}

TEST_F(MenuPages, TheQuestionAnswersToThePointer) {
  HostState& h = *h_;
  open_menu(h, kPageMain);
  ask_confirm(h, kConfirmExit, 0, "Exit?");
  frame();
  // "Yes" sits left of the centre line of the card centred in the window.
  MenuSignals s;
  s.mouse_x = kWidth / 2 - 20 - 100;
  // (kHeight + 250) / 2 is the lower edge of a card 250 high centred in the window. The point lies
  // 64 above that edge and, in x, 120 to the left of the centre line.
  s.mouse_y = (kHeight + 250) / 2 - 36 - 28;
  s.mouse_moved = true;
  frame(s);
  EXPECT_EQ(ui().confirm_choice, 0);
  // Split into two frames: the movement only selects Yes, and the click then answers. With no game
  // running, Yes quits at once.
  s.mouse_moved = false;
  s.mouse_click = true;
  frame(s);
  EXPECT_TRUE(h.loop.quit);
}

struct ConfirmCase {
  const char* name;
  int kind;
  // Goes along with the question as its argument; for the slot questions it is the slot number.
  int value;
  // May be null. It runs with the pause page open and before the question is asked, so it can
  // alter the settings, the fakes or the pages that lie beneath the question.
  std::function<void(HostState&)> setup;
  std::function<void(HostState&)> check;
};

// A table over the question kinds, each answered with Yes over a running game. Starting that game
// already resets the board once, so the kinds that reset it again expect a count of 2. The current
// slot is 1 to begin with, which is what the cases that must not change it look for.
TEST_F(MenuPages, EveryQuestionKindActsOnYes) {
  const ConfirmCase cases[] = {
      {"movie plays and the menu closes", kConfirmPlayMovie, 99, nullptr,
       [](HostState& h) {
         EXPECT_EQ(fake_persistence().movie_calls, 1);
         EXPECT_FALSE(h.loop.menu_open);
       }},
      {"no movie keeps the menu", kConfirmPlayMovie, 99, [](HostState&) { fake_persistence().movie_starts = false; },
       [](HostState& h) {
         EXPECT_EQ(fake_persistence().movie_calls, 1);
         EXPECT_TRUE(h.loop.menu_open);
       }},
      {"exit autosaves as set and quits", kConfirmExit, 0, [](HostState& h) { h.settings.autosave_exit = 0; },
       [](HostState& h) {
         EXPECT_EQ(fake_persistence().end_game_calls, 1);
         EXPECT_FALSE(fake_persistence().end_game_autosave);
         EXPECT_TRUE(h.loop.quit);
       }},
      {"main menu ends the game", kConfirmMainMenu, 0, nullptr,
       [](HostState& h) {
         EXPECT_EQ(fake_persistence().end_game_calls, 1);
         EXPECT_TRUE(fake_persistence().end_game_autosave);
         EXPECT_EQ(h.menu.depth, 1);
         EXPECT_EQ(h.menu.top(), kPageMain);
         EXPECT_FALSE(h.loop.game_running);
       }},
      {"restart", kConfirmRestart, 0, nullptr,
       [](HostState& h) {
         EXPECT_EQ(test_adapter_log().reset_calls, 2);
         EXPECT_FALSE(h.loop.menu_open);
       }},
      {"new game", kConfirmNewGame, 0, nullptr,
       [](HostState& h) {
         EXPECT_EQ(test_adapter_log().reset_calls, 2);
         EXPECT_TRUE(h.loop.game_running);
         EXPECT_FALSE(h.loop.menu_open);
       }},
      {"load a slot makes it current", kConfirmLoadSlot, 3, nullptr,
       [](HostState& h) {
         EXPECT_EQ(fake_persistence().loaded, std::vector<int>{3});
         EXPECT_EQ(h.settings.slot, 3);
         EXPECT_FALSE(h.loop.menu_open);
       }},
      {"the autosave is never current", kConfirmLoadSlot, 0, nullptr,
       [](HostState& h) {
         EXPECT_EQ(h.settings.slot, 1);
         EXPECT_FALSE(h.loop.menu_open);
       }},
      {"a failed load keeps the menu", kConfirmLoadSlot, 2,
       [](HostState&) { fake_persistence().load_succeeds = false; },
       [](HostState& h) {
         EXPECT_EQ(h.settings.slot, 1);
         EXPECT_TRUE(h.loop.menu_open);
       }},
      {"overwrite from the pause page closes the menu", kConfirmOverwriteSlot, 4,
       [](HostState& h) {
         // Puts the save page between the pause page and the question, as if the player had come
         // that way.
         h.menu.stack[h.menu.depth++] = kPageSaveState;
         // Any pending request is dropped, so the one scan counted afterwards must come from the
         // save itself.
         h.menu.rescan_slots = false;
       },
       [](HostState& h) {
         EXPECT_EQ(fake_persistence().saved, std::vector<int>{4});
         EXPECT_EQ(h.settings.slot, 4);
         EXPECT_EQ(fake_persistence().scans, 1);
         EXPECT_FALSE(h.loop.menu_open);
       }},
      {"overwrite from the main page stays there", kConfirmOverwriteSlot, 5,
       [](HostState& h) {
         // Replaces the bottom page, because what follows a save depends on it: over the pause
         // page the menu closes, over the main page it stays open and the save page is left.
         h.menu.stack[0] = kPageMain;
         h.menu.stack[h.menu.depth++] = kPageSaveState;
       },
       [](HostState& h) {
         EXPECT_EQ(fake_persistence().saved, std::vector<int>{5});
         EXPECT_TRUE(h.loop.menu_open);
         EXPECT_EQ(h.menu.top(), kPageMain);
       }},
      {"reset all settings", kConfirmResetSettings, 0, [](HostState& h) { h.settings.scanlines = 50; },
       [](HostState& h) {
         EXPECT_EQ(h.settings.scanlines, 0);
         EXPECT_EQ(h.toast, "All settings restored");
         // The path of the chosen ROM is not one of the settings that go back to their defaults.
         EXPECT_EQ(h.rom_path, "/roms/testgame.zip");
       }},
      {"default controls", kConfirmDefaultControls, 0, [](HostState& h) { h.settings.bindings.inputs[0].key = 4; },
       [](HostState& h) {
         EXPECT_EQ(h.settings.bindings.inputs[0], default_bindings(h.adapter).inputs[0]);
         EXPECT_EQ(h.toast, "Default controls restored");
       }},
      {"delete a slot", kConfirmDeleteSlot, 6, nullptr,
       [](HostState&) {
         EXPECT_EQ(fake_persistence().deleted, std::vector<int>{6});
         // The deleted slot has to disappear from the list, hence the new scan.
         EXPECT_EQ(fake_persistence().scans, 1);
       }},
      {"switch to a usable ROM", kConfirmSwitchRom, 0,
       [](HostState& h) { ui_state(h).pending_rom_path = "/roms/other/testgame2.zip"; },
       [](HostState& h) {
         // The running game is ended before the new ROM replaces it, and the stack is reduced to
         // the main page, since a pause page would have no game to return to.
         EXPECT_EQ(fake_persistence().end_game_calls, 1);
         EXPECT_EQ(h.rom_path, "/roms/other/testgame2.zip");
         EXPECT_TRUE(h.loop.game_ready);
         EXPECT_EQ(h.toast, "ROM ready: testgame2.zip");
         EXPECT_EQ(h.menu.depth, 1);
         EXPECT_EQ(h.menu.top(), kPageMain);
       }},
      {"switch to an unusable ROM", kConfirmSwitchRom, 0, [](HostState& h) { ui_state(h).pending_rom_path.clear(); },
       [](HostState& h) {
         EXPECT_EQ(h.menu.top(), kPageError);
         EXPECT_EQ(h.menu.error_title, "ROM not usable");
         EXPECT_EQ(h.menu.error_text, "No ROM selected.");
       }},
  };
  for (const ConfirmCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilds the fixture for each case, because counters and settings changed by one answer
    // would spoil the next. The pair fits between the SetUp and TearDown that the framework itself
    // calls. The reference h is taken after SetUp for the same reason.
    TearDown();
    SetUp();
    HostState& h = *h_;
    start_new_game(h);
    open_menu(h, kPagePause);
    if (c.setup) c.setup(h);
    // The question is a printf format, so the name is passed as an argument and not as the format
    // itself.
    ask_confirm(h, c.kind, c.value, "%s", c.name);
    frame();
    // The question opens on No; without this step the select below would cancel.
    frame(press(&MenuSignals::left));
    frame(press(&MenuSignals::select));
    c.check(h);
  }
}

TEST_F(MenuPages, TheErrorCardLeavesOnSelectBackOrClick) {
  HostState& h = *h_;
  // Walks over pointers to members, so the three ways out run through the same steps. Back must be
  // used up by the card: the main page has to be on top afterwards.
  for (bool MenuSignals::*how : {&MenuSignals::select, &MenuSignals::back, &MenuSignals::mouse_click}) {
    open_menu(h, kPageMain);
    show_error(h, "Cannot load state", "Slot 3 could not be loaded:\n\nthe file is truncated");
    frame();
    EXPECT_EQ(top(), kPageError);
    frame(press(how));
    EXPECT_EQ(top(), kPageMain);
  }
}

// Columns 0, 1 and 2 stand for key, alt_key and code of a Binding, and an answer replaces just the
// column asked for. Input of the wrong kind for the column is ignored and the page keeps waiting.
// Escape cancels, except when the menu hotkey is being set, where it is a valid answer.
TEST_F(MenuPages, CaptureStoresTheAnswerInItsColumn) {
  HostState& h = *h_;
  auto key = [](SDL_Scancode code, bool repeat = false) {
    SDL_Event e{};
    // Auto-repeat is marked in the event because a key held down since before the page opened goes
    // on sending key-down events, which must not count as an answer.
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = code;
    e.key.repeat = repeat;
    return e;
  };
  SDL_Event button{};
  button.type = SDL_CONTROLLERBUTTONDOWN;
  button.cbutton.button = SDL_CONTROLLER_BUTTON_Y;
  // A stick direction is stored in the same field as a button. The table expects 100 for left and
  // 103 for down, well above the button numbers. The deflection must exceed 24000, so 24000 still
  // waits and 24001 is taken; for the negative direction the magnitude counts.
  auto axis = [](int which, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = static_cast<uint8_t>(which);
    e.caxis.value = static_cast<int16_t>(value);
    return e;
  };
  struct Case {
    const char* name;
    int index, column;
    bool hotkey;
    SDL_Event event;
    bool closes;
    Binding want;
  };
  // The expected bindings are built from the defaults, so the cases hold whatever the adapter's
  // default keys are.
  const Binding input1 = default_bindings(h.adapter).inputs[1];
  const Binding menu = default_bindings(h.adapter).hotkeys[kHotkeyMenu];
  const Binding pause = default_bindings(h.adapter).hotkeys[kHotkeyPause];
  const Case cases[] = {
      {"key", 1, 0, false, key(SDL_SCANCODE_J), true, {SDL_SCANCODE_J, input1.alt_key, input1.code}},
      {"alternate key", 1, 1, false, key(SDL_SCANCODE_K), true, {input1.key, SDL_SCANCODE_K, input1.code}},
      {"auto-repeat ignored", 1, 0, false, key(SDL_SCANCODE_J, true), false, input1},
      {"escape cancels", 1, 0, false, key(SDL_SCANCODE_ESCAPE), true, input1},
      {"escape is the menu key",
       kHotkeyMenu,
       1,
       true,
       key(SDL_SCANCODE_ESCAPE),
       true,
       {menu.key, SDL_SCANCODE_ESCAPE, menu.code}},
      {"keys wait in the controller column", kHotkeyPause, 2, true, key(SDL_SCANCODE_J), false, pause},
      {"button", 1, 2, false, button, true, {input1.key, input1.alt_key, SDL_CONTROLLER_BUTTON_Y}},
      {"button ignored for keys", 1, 0, false, button, false, input1},
      {"a small stick motion waits", 1, 2, false, axis(SDL_CONTROLLER_AXIS_LEFTY, 24000), false, input1},
      {"stick down", 1, 2, false, axis(SDL_CONTROLLER_AXIS_LEFTY, 24001), true, {input1.key, input1.alt_key, 103}},
      {"stick left", 1, 2, false, axis(SDL_CONTROLLER_AXIS_LEFTX, -30000), true, {input1.key, input1.alt_key, 100}},
  };
  for (const Case& c : cases) {
    // Earlier cases have stored their answers, so the defaults are put back before each one.
    h.settings.bindings = default_bindings(h.adapter);
    open_menu(h, kPageControls);
    h.menu.capture_index = c.index;
    h.menu.capture_column = c.column;
    h.menu.capture_hotkey = c.hotkey;
    h.menu.capture_started = clock_.now();
    push_page(h, kPageCapture);
    // The return value tells whether the capture is over, not whether something was stored:
    // cancelling with escape also returns true.
    EXPECT_EQ(h.hooks.capture_event(h, c.event), c.closes) << c.name;
    EXPECT_EQ(top(), c.closes ? kPageControls : kPageCapture) << c.name;
    // The same index can mean an input or a hotkey; capture_hotkey decides which of the two arrays
    // is written.
    const Binding& got = c.hotkey ? h.settings.bindings.hotkeys[c.index] : h.settings.bindings.inputs[c.index];
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// ---- Over the running game: the mouse, dialogs asked during play, the rewind hotkey ----------------

class OverTheGame : public MenuFixture {
 protected:
  // The base has to set up first, since it provides the host. Starting the game accounts for one
  // reset, which the tests below include in their counts.
  void SetUp() override {
    MenuFixture::SetUp();
    start_new_game(*h_);
    frame();
  }
  static SDL_Event key_press(SDL_Scancode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = code;
    return e;
  }
  static SDL_Event mouse_press(int button, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = static_cast<uint8_t>(button);
    e.button.x = x;
    e.button.y = y;
    return e;
  }
  static SDL_Event mouse_motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
  }
};

// In the game a right click opens the pause page; so does a click on the menu button, which shows
// for two seconds after the pointer moved. Any other click is the game's.
TEST_F(OverTheGame, ARightClickOrTheMenuButtonOpensThePausePage) {
  HostState& h = *h_;
  const ScreenRect button = menu_button_rect(100, kWidth);
  EXPECT_EQ(button, (ScreenRect{1280 - 16 - 112, 16, 112, 44}));
  // At scale 100 the button starts at x = 1152 and y = 16, so its centre is at 1208, 38.
  const int inside_x = button.x + button.w / 2, inside_y = button.y + button.h / 2;
  struct Case {
    const char* name;
    bool moved;
    int wait_ms;
    SDL_Event click;
    bool opens;
  };
  const Case cases[] = {
      {"a left click on the game", true, 0, mouse_press(SDL_BUTTON_LEFT, 640, 400), false},
      {"a right click", false, 0, mouse_press(SDL_BUTTON_RIGHT, 640, 400), true},
      {"the button right after a move", true, 0, mouse_press(SDL_BUTTON_LEFT, inside_x, inside_y), true},
      {"the button a little later", true, 1900, mouse_press(SDL_BUTTON_LEFT, inside_x, inside_y), true},
      {"the button once it has gone", true, 2001, mouse_press(SDL_BUTTON_LEFT, inside_x, inside_y), false},
      {"the button's place without a move", false, 0, mouse_press(SDL_BUTTON_LEFT, inside_x, inside_y), false},
  };
  for (const Case& c : cases) {
    // A movement from the case before would keep the button visible, so it is forgotten first. The
    // order then matters: move, let the time pass, draw, click.
    h.loop.pointer_moved = false;
    // The point is far from the button, which shows that movement anywhere in the window brings it
    // up.
    if (c.moved) handle_event(h, mouse_motion(700, 300));
    clock_.advance_ms(c.wait_ms);
    frame();
    // The button's middle bar, in the gadget text colour, shows exactly while the button does.
    const uint32_t bar = pixel(button.x + 14, button.y + button.h / 2);
    const bool shown = c.moved && c.wait_ms < 2000;
    EXPECT_EQ(bar == 0xFFF0F1F6u, shown) << c.name;
    handle_event(h, c.click);
    EXPECT_EQ(h.loop.menu_open, c.opens) << c.name;
    if (c.opens) {
      EXPECT_EQ(top(), kPagePause) << c.name;
    }
    // Returns to the bare game, because with the menu open the next click would go to the page
    // instead.
    close_menu(h);
  }
}

// Asked during play, the restart question (F3) and an error (a failing quick load, F9) stand over the
// game alone: answered "No" or dismissed, the player is back in the game. From a page, an error goes
// back to that page; with no game, to the main page.
TEST_F(OverTheGame, DialogsAskedDuringPlayReturnToTheGame) {
  HostState& h = *h_;
  handle_event(h, key_press(SDL_SCANCODE_F3));
  frame();
  EXPECT_EQ(top(), kPageConfirm);
  frame(press(&MenuSignals::select));  // "No" is highlighted
  EXPECT_FALSE(h.loop.menu_open);
  EXPECT_TRUE(h.loop.game_running);
  // Still the one reset from SetUp; the answer No has not touched the board.
  EXPECT_EQ(test_adapter_log().reset_calls, 1);
  handle_event(h, key_press(SDL_SCANCODE_F3));
  frame(press(&MenuSignals::left));
  frame(press(&MenuSignals::select));
  EXPECT_FALSE(h.loop.menu_open);
  EXPECT_EQ(test_adapter_log().reset_calls, 2) << "Yes restarts";

  // A quick load whose slot cannot be read, reported the way persistence reports it.
  h.hooks.load_slot = [](HostState& host, int) {
    // The hook reports the failure itself and returns false, so the caller must not put up a
    // second card.
    show_error(host, "Cannot load state", "Slot 1 could not be loaded.");
    return false;
  };
  handle_event(h, key_press(SDL_SCANCODE_F9));
  // The card is the sole entry on the stack. With no page beneath it, dismissing it closes the
  // menu and the game goes on.
  EXPECT_EQ(h.menu.depth, 1);
  EXPECT_EQ(top(), kPageError);
  frame();
  frame(press(&MenuSignals::select));
  EXPECT_FALSE(h.loop.menu_open);
  EXPECT_TRUE(h.loop.game_running);

  // Now two pages lie beneath the card, and dismissing it may take off the card alone.
  open_menu(h, kPagePause);
  push_page(h, kPageLoadState);
  show_error(h, "Cannot load state", "Slot 1 could not be loaded.");
  frame();
  frame(press(&MenuSignals::select));
  EXPECT_EQ(top(), kPageLoadState);

  close_menu(h);
  // With neither a page nor a game to go back to, closing the menu would leave the player with
  // nothing, so the main page has to appear.
  h.loop.game_running = false;
  show_error(h, "The game stopped", "test");
  frame(press(&MenuSignals::select));
  EXPECT_TRUE(h.loop.menu_open);
  EXPECT_EQ(top(), kPageMain);
}

// Holding the rewind hotkey while rewind is off used to do nothing and say nothing.
TEST_F(OverTheGame, TheRewindHotkeySaysWhereRewindIsTurnedOn) {
  HostState& h = *h_;
  struct Case {
    // supported says whether the game can offer rewind, on whether the player has switched it on.
    // The first is looked at before the second: where rewind is unavailable, pointing to the menu
    // would be of no use.
    bool supported, on;
    const char* toast;
  };
  const Case cases[] = {
      {true, false, "Rewind is off - turn it on in the menu (Esc): Extras > Rewind"},
      {false, false, "Rewind is not available for this game"},
      {true, true, ""},
  };
  for (const Case& c : cases) {
    // The last case expects no message at all, so the text of the case before has to be gone.
    h.toast.clear();
    h.features.effective[kFeatureRewind] = c.supported;
    h.settings.rewind = c.on;
    handle_event(h, key_press(SDL_SCANCODE_BACKSPACE));
    EXPECT_EQ(h.toast, c.toast);
    EXPECT_FALSE(h.loop.menu_open);
  }
}

// A device that cannot be opened is named on the Audio page rather than shown as the system default.
TEST_F(MenuPages, TheAudioPageSaysWhenThereIsNoOutputDevice) {
  HostState& h = *h_;
  ASSERT_FALSE(h.audio.is_open());
  open_menu(h, kPageAudio);
  // Index 2 is the same row in both states; only its help text changes with the device.
  EXPECT_EQ(row_with_help("No sound device could be opened; the game runs without sound. See the log."), 2);
  h.audio.open({"", 64, 16000.0}, true);
  // On a machine without an audio driver the rest cannot be checked. The part about the missing
  // device has already run by then.
  if (!h.audio.is_open()) GTEST_SKIP() << "no audio driver here";
  // The page was not opened again, so the row has to look at the device each time it is drawn.
  EXPECT_EQ(row_with_help("Changes take effect immediately."), 2);
  h.audio.close();
}

}  // namespace
}  // namespace vx4k
