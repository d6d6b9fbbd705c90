#include <gtest/gtest.h>

#include <functional>

#include "menu_fixture.h"
#include "ui/colours.h"

namespace vx4k {
namespace {

// ---- Navigation and layout: plain arithmetic -------------------------------------------------------

struct NavigationCase {
  const char* name;
  int count, visible, cursor, scroll;
  MenuSignals signals;
  int want_cursor, want_scroll;
};

MenuSignals signal(bool MenuSignals::*which) {
  MenuSignals s;
  s.*which = true;
  return s;
}
MenuSignals wheel(int steps) {
  MenuSignals s;
  s.wheel = steps;
  return s;
}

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
    ListPosition got = navigate({c.cursor, c.scroll}, c.count, c.visible, c.signals);
    EXPECT_EQ(got.cursor, c.want_cursor) << c.name;
    EXPECT_EQ(got.scroll, c.want_scroll) << c.name;
  }
}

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
    EXPECT_EQ(row.value_right - row.value_left, m.text_width(row.value, row.value_size));
    EXPECT_GE(row.label.size, 17);
    EXPECT_LE(row.label.size, 24);
  }
  const RowText crowded = layout_row(m, l, long_label, "ABCDEFGHIJKLMNOPQRST", false);
  EXPECT_EQ(crowded.value.substr(crowded.value.size() - 3), "...");
  const RowText plain = layout_row(m, l, "Mode", "Fullscreen", false);
  EXPECT_EQ(plain.value, "Fullscreen");
  EXPECT_EQ(plain.label.text, "Mode");
  EXPECT_EQ(plain.label.size, 24);
  EXPECT_EQ(layout_row(m, l, "Mode", "Fullscreen", true).value, "<  Fullscreen  >");
  EXPECT_TRUE(layout_row(m, l, "Exit", nullptr, false).value.empty());
}

// ---- Rows, highlight and pointer ----------------------------------------------------------------

using MenuPages = MenuFixture;

TEST_F(MenuPages, ADisabledRowTakesTheHighlightButIgnoresSelect) {
  HostState& h = *h_;
  ASSERT_FALSE(activate_rom(h, ""));
  open_menu(h, kPageMain);
  frame();
  EXPECT_EQ(cursor(), 0);
  EXPECT_EQ(ui().help, "Select a ROM set first.");
  frame(press(&MenuSignals::select));
  EXPECT_EQ(test_adapter_log().reset_calls, 0);
  EXPECT_FALSE(h.loop.game_running);
  EXPECT_EQ(top(), kPageMain);

  // Drawn grey: no pixel of the label is brighter than the disabled colour.
  const PageLayout l = page_layout(100, kWidth, kHeight);
  uint32_t brightest = 0;
  for (int y = l.list_top; y < l.list_top + l.row_height; ++y) {
    for (int x = l.x0 + 8; x < l.x0 + 200; ++x) brightest = std::max(brightest, (pixel(x, y) >> 8) & 0xFF);
  }
  EXPECT_GE(brightest, 0x58u);
  EXPECT_LE(brightest, 0x70u);

  frame(press(&MenuSignals::down));
  EXPECT_EQ(cursor(), 1);
}

TEST_F(MenuPages, ThePointerHighlightsOnMovementAndAClickActivates) {
  HostState& h = *h_;
  open_menu(h, kPageMain);
  frame();
  const PageLayout l = page_layout(100, kWidth, kHeight);
  MenuSignals hover;
  hover.mouse_x = l.x0 + 100;
  hover.mouse_y = l.list_top + 2 * l.pitch + 5;
  frame(hover);
  EXPECT_EQ(cursor(), 0) << "a pointer that did not move changes nothing";
  hover.mouse_moved = true;
  frame(hover);
  EXPECT_EQ(cursor(), 2);

  const int about = row_with_help("Version, credits and licences.");
  ASSERT_GE(about, 0);
  ui().cursor[kPageMain] = 0;
  ui().scroll[kPageMain] = 0;
  frame();
  MenuSignals click;
  click.mouse_x = l.x0 + 100;
  click.mouse_y = l.list_top + about * l.pitch + l.row_height / 2;
  click.mouse_click = true;
  frame(click);
  EXPECT_EQ(top(), kPageAbout);
  frame(press(&MenuSignals::back));
  EXPECT_EQ(top(), kPageMain);
}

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
  EXPECT_FLOAT_EQ(ui().highlight_y, static_cast<float>(l.list_top + l.pitch));
}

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
  frame(press(&MenuSignals::back));
  EXPECT_TRUE(h.loop.menu_open);
  choose("Start the game from power-on.");
  EXPECT_TRUE(h.loop.game_running);
  EXPECT_FALSE(h.loop.menu_open);
  EXPECT_EQ(test_adapter_log().reset_calls, 1);

  open_menu(h, kPageMain);
  EXPECT_EQ(row_with_help("Return to the game in progress."), 0);
  frame(press(&MenuSignals::back));
  EXPECT_FALSE(h.loop.menu_open);

  open_menu(h, kPageMain);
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

  fake_persistence().slots[0].exists = true;
  fake_persistence().slots[0].usable = true;
  choose(help);
  EXPECT_EQ(fake_persistence().loaded, std::vector<int>{0});
  EXPECT_FALSE(h.loop.menu_open);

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

  h.loop.quit = false;
  start_new_game(h);
  h.settings.autosave_exit = 0;
  open_menu(h, kPageMain);
  choose("Quit to the desktop.");
  EXPECT_FALSE(h.loop.quit);
  EXPECT_EQ(h.menu.confirm_kind, kConfirmExit);
  EXPECT_EQ(h.menu.confirm_question, "Exit the game? Unsaved progress will be lost.");
}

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
    ASSERT_GE(row_with_help(help), 0) << help;
    h_->signals = press(&MenuSignals::select);
    draw_menu_page(h);
    EXPECT_EQ(top(), page) << help;
    h.menu.depth = 1;
  }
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
  frame(press(&MenuSignals::up));
  frame(press(&MenuSignals::back));
  EXPECT_EQ(top(), kPagePause);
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
  s.mouse_y = (kHeight + 250) / 2 - 36 - 28;
  s.mouse_moved = true;
  frame(s);
  EXPECT_EQ(ui().confirm_choice, 0);
  s.mouse_moved = false;
  s.mouse_click = true;
  frame(s);
  EXPECT_TRUE(h.loop.quit);
}

struct ConfirmCase {
  const char* name;
  int kind;
  int value;
  std::function<void(HostState&)> setup;
  std::function<void(HostState&)> check;
};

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
         h.menu.stack[h.menu.depth++] = kPageSaveState;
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
         EXPECT_EQ(fake_persistence().scans, 1);
       }},
      {"switch to a usable ROM", kConfirmSwitchRom, 0,
       [](HostState& h) { ui_state(h).pending_rom_path = "/roms/other/testgame2.zip"; },
       [](HostState& h) {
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
    TearDown();
    SetUp();
    HostState& h = *h_;
    start_new_game(h);
    open_menu(h, kPagePause);
    if (c.setup) c.setup(h);
    ask_confirm(h, c.kind, c.value, "%s", c.name);
    frame();
    frame(press(&MenuSignals::left));
    frame(press(&MenuSignals::select));
    c.check(h);
  }
}

TEST_F(MenuPages, TheErrorCardLeavesOnSelectBackOrClick) {
  HostState& h = *h_;
  for (bool MenuSignals::*how : {&MenuSignals::select, &MenuSignals::back, &MenuSignals::mouse_click}) {
    open_menu(h, kPageMain);
    show_error(h, "Cannot load state", "Slot  could not be loaded:\n\nthe file is truncated");
    frame();
    EXPECT_EQ(top(), kPageError);
    frame(press(how));
    EXPECT_EQ(top(), kPageMain);
  }
}

TEST_F(MenuPages, CaptureStoresTheAnswerInItsColumn) {
  HostState& h = *h_;
  auto key = [](SDL_Scancode code, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = code;
    e.key.repeat = repeat;
    return e;
  };
  SDL_Event button{};
  button.type = SDL_CONTROLLERBUTTONDOWN;
  button.cbutton.button = SDL_CONTROLLER_BUTTON_Y;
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
    h.settings.bindings = default_bindings(h.adapter);
    open_menu(h, kPageControls);
    h.menu.capture_index = c.index;
    h.menu.capture_column = c.column;
    h.menu.capture_hotkey = c.hotkey;
    h.menu.capture_started = clock_.now();
    push_page(h, kPageCapture);
    EXPECT_EQ(h.hooks.capture_event(h, c.event), c.closes) << c.name;
    EXPECT_EQ(top(), c.closes ? kPageControls : kPageCapture) << c.name;
    const Binding& got = c.hotkey ? h.settings.bindings.hotkeys[c.index] : h.settings.bindings.inputs[c.index];
    EXPECT_EQ(got, c.want) << c.name;
  }
}

}  // namespace
}  // namespace vx4k
