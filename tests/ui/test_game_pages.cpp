// The pages about the game being played: save and load state slots, version selection, ROM
// configuration, and what a switch of version does to the host.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "menu_fixture.h"
#include "ui/rom_select.h"

namespace vx4k {

namespace {

// ---- The save and load state pages ------------------------------------------------------------------

class SlotPages : public MenuFixture {
 protected:
  // Fills one slot of the fake persistence, where index 0 is the autosave. The reason is the
  // message the load page shows as help for a slot that exists but cannot be used. The time is
  // fixed, but its printed form can depend on the local time zone.
  void occupy(int slot, bool usable, const char* reason = "") {
    SlotSummary& s = fake_persistence().slots[slot];
    s.exists = true;
    s.usable = usable;
    s.message = reason;
    s.saved_at = 1'700'000'000;
    s.frame_count = 4321;
  }
  // Highlights `row` of the top page and sends one turn's signal to it.
  void on_row(int row, MenuSignals signals) {
    frame();
    ui().cursor[top()] = row;
    frame();
    frame(signals);
  }
};

TEST_F(SlotPages, SaveRowsSaveAtOnceAskBeforeOverwritingAndDeleteOnAction2) {
  HostState& h = *h_;
  occupy(2, true);
  start_new_game(h);
  open_menu(h, kPagePause);
  push_page(h, kPageSaveState);

  // The save page has no autosave row, so row r stands for slot r + 1: row 1 is slot 2, row 4 is
  // slot 5 and row 6 is slot 7.
  on_row(1, press(&MenuSignals::select));
  EXPECT_EQ(top(), kPageConfirm);
  EXPECT_EQ(h.menu.confirm_kind, kConfirmOverwriteSlot);
  EXPECT_EQ(h.menu.confirm_value, 2);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  char end = 0;
  // The date varies with the time zone, so its shape is checked instead of its value. Six
  // conversions mean that five numbers and the character after the closing bracket were all found.
  EXPECT_EQ(std::sscanf(h.menu.confirm_question.c_str(), "Overwrite slot 2 (saved %4d-%2d-%2d %2d:%2d)%c", &year,
                        &month, &day, &hour, &minute, &end),
            6)
      << h.menu.confirm_question;
  EXPECT_EQ(end, '?');
  EXPECT_EQ(h.menu.confirm_question.back(), '?');
  // Leaving the question without an answer must not save; the list of saved slots checked further
  // down starts with slot 5.
  pop_page(h);

  on_row(1, press(&MenuSignals::action2));
  EXPECT_EQ(h.menu.confirm_kind, kConfirmDeleteSlot);
  EXPECT_EQ(h.menu.confirm_question, "Delete slot 2?");
  pop_page(h);
  on_row(4, press(&MenuSignals::action2));
  EXPECT_EQ(top(), kPageSaveState) << "an empty slot has nothing to delete";

  // An empty slot saves at once; over the pause page the game goes on.
  on_row(4, press(&MenuSignals::select));
  // The slot saved to also becomes the current slot in the settings.
  EXPECT_EQ(fake_persistence().saved, std::vector<int>{5});
  EXPECT_EQ(h.settings.slot, 5);
  EXPECT_FALSE(h.loop.menu_open);

  // Over the main page the menu stays.
  open_menu(h, kPageMain);
  push_page(h, kPageSaveState);
  on_row(6, press(&MenuSignals::select));
  EXPECT_EQ(fake_persistence().saved, (std::vector<int>{5, 7}));
  EXPECT_TRUE(h.loop.menu_open);
  // After saving, the save page closes by itself and leaves the page it was opened from.
  EXPECT_EQ(top(), kPageMain);
}

TEST_F(SlotPages, LoadRowsOpenOnlyUsableSlotsAndAskWhileAGameRuns) {
  HostState& h = *h_;
  occupy(0, true);
  occupy(3, true);
  occupy(4, false, "made by another version of the program");
  open_menu(h, kPageMain);
  push_page(h, kPageLoadState);

  // On the load page the row number is the slot number, with the autosave in row 0. The search
  // leaves the highlight on the row it found, so the select that follows goes to the unusable
  // slot.
  EXPECT_EQ(row_with_help("made by another version of the program"), 4);
  frame(press(&MenuSignals::select));
  on_row(1, press(&MenuSignals::select));
  EXPECT_TRUE(fake_persistence().loaded.empty()) << "unusable and empty slots are disabled";

  // With no game running there is nothing to lose, so the state loads without a question. The fake
  // load then marks a game as running, which is why the same choice is questioned below.
  on_row(3, press(&MenuSignals::select));
  EXPECT_EQ(fake_persistence().loaded, std::vector<int>{3});
  EXPECT_EQ(h.settings.slot, 3);
  EXPECT_FALSE(h.loop.menu_open);

  open_menu(h, kPagePause);
  push_page(h, kPageLoadState);
  on_row(0, press(&MenuSignals::select));
  // The kind and the value together tell the confirm page what to do; 0 is a real slot here, not a
  // missing value.
  EXPECT_EQ(h.menu.confirm_kind, kConfirmLoadSlot);
  EXPECT_EQ(h.menu.confirm_value, 0);
  EXPECT_EQ(h.menu.confirm_question, "Load Autosave? Unsaved progress will be lost.");
  pop_page(h);
  on_row(3, press(&MenuSignals::select));
  EXPECT_EQ(h.menu.confirm_question, "Load Slot 3? Unsaved progress will be lost.");
  pop_page(h);
  on_row(0, press(&MenuSignals::action2));
  EXPECT_EQ(top(), kPageLoadState) << "the autosave is never deleted from here";
}

// Opened with its cursor on an empty row (the autosave, at first), the load page moves to the current
// slot when that holds a state, else to the first slot that does; a usable row keeps the cursor.
TEST_F(SlotPages, TheLoadPageOpensOnAFilledSlotRatherThanAnEmptyRow) {
  HostState& h = *h_;
  struct Case {
    const char* name;
    std::vector<int> filled;
    // The current slot matters only when the cursor's own row is empty: in the fourth case slot 3
    // is both current and filled, yet the cursor stays on the filled autosave.
    int current_slot;
    int cursor_before, cursor_after;
  };
  const Case cases[] = {
      {"the one filled slot", {3}, 1, 0, 3},
      {"the current slot before the first filled one", {2, 5}, 5, 0, 5},
      {"the first filled slot when the current one is empty", {2, 5}, 4, 0, 2},
      {"a filled autosave keeps the cursor", {0, 3}, 3, 0, 0},
      {"a filled row keeps the cursor", {2, 6}, 2, 6, 6},
  };
  for (const Case& c : cases) {
    // Empties the slots filled by the previous case, which would otherwise still count as filled.
    fake_persistence().slots = {};
    for (int slot : c.filled) occupy(slot, true);
    h.settings.slot = c.current_slot;
    // Set before the page opens, because the page judges the row on which it finds its cursor.
    ui().cursor[kPageLoadState] = c.cursor_before;
    open_menu(h, kPageMain);
    push_page(h, kPageLoadState);
    frame();
    EXPECT_EQ(cursor(), c.cursor_after) << c.name;
  }
}

TEST_F(SlotPages, ThePreviewShowsTheHighlightedSlotsThumbnail) {
  HostState& h = *h_;
  // The test owns this texture; the slot summary just carries a pointer to it.
  SDL_Texture* red = SDL_CreateTexture(h.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 320, 240);
  std::vector<uint32_t> pixels(320 * 240, 0xFFFF0000);
  SDL_UpdateTexture(red, nullptr, pixels.data(), 320 * 4);
  occupy(1, true);
  fake_persistence().slots[1].thumbnail = red;
  open_menu(h, kPageMain);
  push_page(h, kPageLoadState);
  // The box is 555 x 490 at (665, 150) for 1280 x 800; a 4:3 picture fills its width.
  const int centre_x = 665 + 555 / 2, centre_y = 150 + 490 / 2, corner_x = 665 + 10, corner_y = 150 + 37 + 10;
  on_row(1, {});
  EXPECT_EQ(pixel(centre_x, centre_y), 0xFFFF0000u);
  EXPECT_EQ(pixel(corner_x, corner_y), 0xFFFF0000u);
  // The corner is sampled because it was red a moment ago, so a thumbnail left over from the row
  // before would be noticed.
  on_row(2, {});
  EXPECT_EQ(pixel(corner_x, corner_y), 0xFF10121Au) << "an empty slot shows the dark panel";
  // No page may be drawn after this, as the faked slot still holds the pointer.
  SDL_DestroyTexture(red);
}

// ---- Versions -----------------------------------------------------------------------------------------

const InputDescriptor kSecondInputs[] = {
    {"t2_p1_up", "P1 Up", 1, 0x00000001, 82, -1, 11, 0},
    {"t2_p1_b1", "P1 Button A", 1, 0x00000010, 29, -1, 0, 0},
};
// The id doubles as the key under which the gadget's settings are stored in the gadgets section of
// the settings file.
const InfoGadget kSecondGadgets[] = {{"t2_score", "Score", [](char* b, size_t n, int) {
                                        std::snprintf(b, n, "0");
                                        return 1;
                                      }}};
// Kept at namespace scope so that the shutdown function can count without capturing anything.
int shutdowns_of_second = 0;

// A second version refuses any path that names a bad set, and takes one from another dump with a warning.
int validate_second(const char* path, char* error, size_t capacity) {
  if (path && std::strstr(path, "other-dump")) {
    std::snprintf(error, capacity, "Second Test: unverified dump: u23 (CRC 12345678); it may not run correctly");
    return 1;
  }
  if (path && path[0] && !std::strstr(path, "bad")) return 1;
  std::snprintf(error, capacity, "u23 has the wrong size or CRC");
  return 0;
}
int load_second(const char* path, char* error, size_t capacity) { return validate_second(path, error, capacity); }

class VersionPages : public MenuFixture {
 protected:
  // Builds a collection of three versions: the test title already active, a second that differs in
  // picture size, inputs and ROM checks, and a third that gives a reason why it cannot be played.
  // The base fixture runs first because the host state it creates is then pointed at this
  // collection.
  void SetUp() override {
    MenuFixture::SetUp();
    adapters_[0] = make_test_adapter();
    adapters_[1] = make_test_adapter();
    Adapter& second = adapters_[1];
    second.id = "second";
    second.title = "Second Test";
    second.subtitle = "Test Board B - a second title";
    second.rom_name = "second.zip";
    // The size differs from the first title's 320 x 240, so a texture that was not recreated on a
    // switch can be told apart.
    second.width = 256;
    second.height = 224;
    second.sample_rate = 22050.0;
    second.inputs = kSecondInputs;
    second.input_count = 2;
    second.info_gadgets = kSecondGadgets;
    second.validate_rom = validate_second;
    second.load_rom = load_second;
    second.shutdown = [] { ++shutdowns_of_second; };
    adapters_[2] = make_test_adapter();
    adapters_[2].id = "third";
    adapters_[2].title = "Third Test";
    // Having a reason here is what makes a version unplayable, whatever its ROM path holds.
    adapters_[2].unplayable_reason = "Its sound chip is not emulated yet.";
    app_.product_title = "Test Collection";
    app_.item_noun = "Game";
    app_.select_label = "Select Game";
    // The host sees these adapters through pointers into the fixture, so they stay in place for
    // the whole test.
    app_.adapters = adapters_;
    app_.adapter_count = 3;
    h_->app = &app_;
    // The counter outlives a single test, so each one starts it from zero.
    shutdowns_of_second = 0;
  }

  Adapter adapters_[3]{};
  FrontendApp app_{};
};

TEST_F(VersionPages, RomStatesOfEveryVersion) {
  HostState& h = *h_;
  const struct {
    // The path goes to the second version; the first keeps the fixture's working set until the
    // last case, and the third stays unplayable throughout.
    const char* second_path;
    int first, second, third;
    const char* second_text;
  } cases[] = {
      {"/roms/second.zip", kRomReady, kRomReady, kRomNotPlayable, ""},
      {"/roms/bad/second.zip", kRomReady, kRomNotUsable, kRomNotPlayable, "u23 has the wrong size or CRC"},
      {"", kRomNotSet, kRomNotSet, kRomNotPlayable, "No ROM set configured (expected second.zip)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second_path);
    h.versions.rom_paths[1] = c.second_path;
    // The last case leaves the current version without a ROM as well.
    if (!*c.second_path) {
      // Both steps are needed: activating an empty path leaves the game not ready, and clearing
      // the stored path makes the version count as not set.
      activate_rom(h, "");
      h.rom_path.clear();
    }
    refresh_rom_states(h);
    const auto& roms = ui().roms;
    EXPECT_EQ(roms[0].state, c.first);
    EXPECT_EQ(roms[1].state, c.second);
    EXPECT_EQ(roms[1].text, c.second_text);
    EXPECT_EQ(roms[2].state, c.third);
    EXPECT_EQ(roms[2].text, "Its sound chip is not emulated yet.");
    // The current version's path lives in its own field, so a refresh has to copy it into the list
    // before it judges the entries.
    EXPECT_EQ(h.versions.rom_paths[0], h.rom_path) << "the current path is copied into its slot";
  }
}

TEST_F(VersionPages, ChoosingAVersionActsByItsState) {
  HostState& h = *h_;
  h.versions.rom_paths[1] = "/roms/bad/second.zip";
  open_menu(h, kPageMain);
  choose("Choose the game Start Game and Continue use.");
  frame();
  ASSERT_EQ(top(), kPageVersionSelect);

  // The help text joins the version's subtitle with the state of its ROM: the error if there is
  // one, otherwise the path.
  choose("Test Board B - a second title - u23 has the wrong size or CRC");
  EXPECT_EQ(top(), kPageRomBrowser);
  // The browser remembers the version it picks for, which need not be the current one.
  EXPECT_EQ(ui().browser_target, 1);
  EXPECT_EQ(h.toast, "Pick the ROM set for Second Test");
  // Cuts the page stack back to the main and version pages, as if the browser had been left
  // without picking anything.
  h.menu.depth = 2;

  ui().cursor[kPageVersionSelect] = 2;
  frame();
  frame(press(&MenuSignals::select));
  EXPECT_EQ(h.toast, "Third Test is not playable yet");
  EXPECT_EQ(top(), kPageVersionSelect);

  h.versions.rom_paths[1] = "/roms/second.zip";
  // The path was changed behind the menu's back, so the stored states must be worked out again.
  refresh_rom_states(h);
  start_new_game(h);
  open_menu(h, kPagePause);
  choose("End this game and play another one.");
  frame();
  ASSERT_EQ(top(), kPageVersionSelect);
  // The three versions take rows 0 to 2, so the save row has to come after them.
  EXPECT_GE(row_with_help("Save this game to a slot before switching."), 3);
  // The setting changes the wording: the question must say whether the progress is kept or lost.
  for (int autosave : {1, 0}) {
    h.settings.autosave_menu = autosave;
    choose("Test Board B - a second title - /roms/second.zip");
    EXPECT_EQ(h.menu.confirm_kind, kConfirmSwitchVersion);
    EXPECT_EQ(h.menu.confirm_value, 1);
    EXPECT_EQ(h.menu.confirm_question, autosave ? "Switch to Second Test? This game ends and is autosaved first."
                                                : "Switch to Second Test? Unsaved progress in this game will be lost.");
    // Backs out of the question, so that the second round still starts from the first version.
    pop_page(h);
  }
  choose("A host test title - /roms/testgame.zip");
  EXPECT_EQ(top(), kPagePause) << "the current version leaves the page";
}

TEST_F(VersionPages, SwitchingCarriesTheVersionsOwnSettingsAndRom) {
  HostState& h = *h_;
  int rewind_resets = 0, nvram_saves = 0, movie_stops = 0;
  // Static pointers can be used in the hook functions without a capture; they are set again on
  // each run to the counters of this call.
  static int* resets = nullptr;
  static int* saves = nullptr;
  static int* stops = nullptr;
  resets = &rewind_resets;
  saves = &nvram_saves;
  stops = &movie_stops;
  h.hooks.reset_rewind = [](HostState&) { ++*resets; };
  h.hooks.save_nvram_file = [](HostState&) { ++*saves; };
  h.hooks.stop_movie = [](HostState&) { ++*stops; };
  // Needed for the window title alone; the menu itself is still drawn into the fixture's surface.
  h.window = SDL_CreateWindow("", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
  ASSERT_NE(h.window, nullptr);
  h.versions.rom_paths[1] = "/roms/second.zip";
  // Three kinds of stored setting: a key binding found by input id, switches in a section named
  // after the version, and a gadget given as enabled, position, size and two offsets. All have to
  // be read when the version becomes current.
  h.ini.set("input", "t2_p1_b1", "4,5,6");
  h.ini.set("gameplay.second", "dsw1", "0x00F0");
  h.ini.set("gadgets", "t2_score", "1,3,2,8,-8");
  // Changed in memory only, so it survives the switch just if it is written out for the version
  // being left.
  h.settings.dip_words[0] = 0x1234;
  start_new_game(h);
  // Starting the game may itself use these hooks, so the counts begin after it.
  rewind_resets = movie_stops = test_adapter_log().shutdown_calls = 0;
  open_menu(h, kPagePause);
  refresh_rom_states(h);
  push_page(h, kPageVersionSelect);
  choose("Test Board B - a second title - /roms/second.zip");
  // Moves the highlight to the answer that goes ahead; select then confirms the switch.
  frame(press(&MenuSignals::left));
  frame(press(&MenuSignals::select));

  EXPECT_EQ(fake_persistence().end_game_calls, 1) << "the game ends first";
  EXPECT_EQ(h.selected, 1);
  EXPECT_STREQ(h.adapter.id, "second");
  EXPECT_EQ(h.rom_path, "/roms/second.zip");
  EXPECT_TRUE(h.loop.game_ready);
  EXPECT_FALSE(h.loop.game_running);
  // The input named in the settings file takes the stored binding, while the one without an entry
  // falls back to its default.
  EXPECT_EQ(h.settings.bindings.inputs[1], (Binding{4, 5, 6}));
  EXPECT_EQ(h.settings.bindings.inputs[0], default_bindings(h.adapter).inputs[0]);
  EXPECT_EQ(h.settings.dip_words[0], 0x00F0);
  EXPECT_EQ(h.settings.info_gadgets[0].enabled, 1);
  EXPECT_EQ(h.settings.info_gadgets[0].position, 3);
  EXPECT_EQ(h.settings.info_gadgets[0].offset_y, -8);
  EXPECT_EQ(rewind_resets, 1);
  EXPECT_EQ(nvram_saves, 1) << "the NVRAM of the game left";
  EXPECT_EQ(movie_stops, 1);
  EXPECT_EQ(test_adapter_log().shutdown_calls, 1);
  EXPECT_TRUE(h.menu.rescan_slots);
  int w = 0, ht = 0;
  // The game texture has to match the new version's picture, or its frames would not fit.
  ASSERT_EQ(SDL_QueryTexture(h.video.game, nullptr, nullptr, &w, &ht), 0);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(ht, 224);
  EXPECT_STREQ(SDL_GetWindowTitle(h.window), "Test Collection - Second Test");
  EXPECT_EQ(h.toast, "Game: Second Test");
  EXPECT_EQ(top(), kPageMain);
  EXPECT_EQ(h.menu.depth, 1);
  // The menu restarts at the top of the main page, with the pause page gone, because there is no
  // longer a game to return to.
  EXPECT_EQ(ui().cursor[kPageMain], 0);

  IniFile saved;
  // Read back from disk, which shows that the switch itself saves the settings without waiting for
  // the program to end.
  ASSERT_TRUE(saved.load(h.paths.settings));
  ASSERT_NE(saved.get("ui", "version"), nullptr);
  EXPECT_EQ(*saved.get("ui", "version"), "second");
  ASSERT_NE(saved.get("gameplay.testgame", "dsw1"), nullptr);
  EXPECT_EQ(*saved.get("gameplay.testgame", "dsw1"), "0x1234") << "the version left keeps its switches";

  // A version without a ROM path says so, and nothing is ready.
  h.versions.rom_paths[0].clear();
  shutdowns_of_second = 0;
  // Called directly, which skips the question. The version being left must still be shut down
  // although the new one has no ROM to load.
  switch_version(h, 0);
  EXPECT_FALSE(h.loop.game_ready);
  EXPECT_EQ(h.status, "No ROM set for Test Game. Open ROM Configuration and pick testgame.zip.");
  EXPECT_EQ(shutdowns_of_second, 1);
  SDL_DestroyWindow(h.window);
  // Cleared so that the teardown, which works on the same host state, does not find a destroyed
  // window.
  h.window = nullptr;
}

TEST_F(VersionPages, ASetFromAnotherDumpRunsWithItsWarningShown) {
  HostState& h = *h_;
  const std::string warning = "Second Test: unverified dump: u23 (CRC 12345678); it may not run correctly";
  h.versions.rom_paths[1] = "/roms/other-dump/second.zip";
  refresh_rom_states(h);
  EXPECT_EQ(ui().roms[1].state, kRomReady);
  // Ready and a text together mean a warning, unlike the refused set, whose text comes with a
  // state that is not usable.
  EXPECT_EQ(ui().roms[1].text, warning);
  open_menu(h, kPageMain);
  push_page(h, kPageRomConfig);
  EXPECT_EQ(row_with_help(warning), 1);
  push_page(h, kPageVersionSelect);
  EXPECT_EQ(row_with_help(warning), 1);

  switch_version(h, 1);
  // The switch keeps the warning, because it is shown only later, when a game starts.
  EXPECT_EQ(h.rom_warning, warning);
  start_new_game(h);
  EXPECT_EQ(h.toast, warning) << "the game starts with the warning on screen";
}

TEST_F(VersionPages, FilesPickedForAGameChosenInSelectGameMakeItTheCurrentOne) {
  HostState& h = *h_;
  for (bool running : {false, true}) {
    SCOPED_TRACE(running ? "while a game runs" : "with no game running");
    // Without a path, choosing the version leads to the file browser, not straight to a switch.
    h.versions.rom_paths[1].clear();
    if (running) start_new_game(h);
    open_menu(h, kPageMain);
    choose("Choose the game Start Game and Continue use.");
    frame();
    ASSERT_EQ(top(), kPageVersionSelect);
    choose("Test Board B - a second title - No ROM set configured (expected second.zip).");
    ASSERT_EQ(top(), kPageRomBrowser);
    // Stands for picking a file in the browser; what happens next depends on which page opened it.
    offer_rom_path(h, "/roms/picked/second.zip");
    if (running) {
      ASSERT_EQ(top(), kPageConfirm) << "switching ends the game: asked first";
      EXPECT_EQ(h.menu.confirm_question, "Switch to Second Test? This game ends and is autosaved first.");
      // Until the question is answered, the running game stays the current one.
      EXPECT_EQ(h.selected, 0);
      frame(press(&MenuSignals::left));
      frame(press(&MenuSignals::select));
    }
    EXPECT_EQ(h.selected, 1);
    EXPECT_EQ(h.rom_path, "/roms/picked/second.zip");
    EXPECT_TRUE(h.loop.game_ready);
    EXPECT_EQ(top(), kPageMain);
    // Back to the first version, so that the second round and the check after the loop start from
    // the same place.
    switch_version(h, 0);
  }

  // From ROM Configuration the set is only stored: the current game stays the current one.
  h.versions.rom_paths[1].clear();
  // The same file is offered again, but the browser is now opened from ROM Configuration, and that
  // alone changes the outcome.
  open_menu(h, kPageMain);
  push_page(h, kPageRomConfig);
  refresh_rom_states(h);
  choose("No ROM set configured (expected second.zip).");
  ASSERT_EQ(top(), kPageRomBrowser);
  offer_rom_path(h, "/roms/picked/second.zip");
  EXPECT_EQ(h.selected, 0);
  // The path is remembered for its version, ready for a later switch.
  EXPECT_EQ(h.versions.rom_paths[1], "/roms/picked/second.zip");
  EXPECT_EQ(top(), kPageRomConfig);
}

TEST_F(VersionPages, RomConfigurationRowsPickForTheirVersion) {
  HostState& h = *h_;
  h.versions.rom_paths[1] = "/roms/bad/second.zip";
  open_menu(h, kPageMain);
  choose("Choose the game files of each game.");
  frame();
  ASSERT_EQ(top(), kPageRomConfig);
  choose("u23 has the wrong size or CRC");
  EXPECT_EQ(top(), kPageRomBrowser);
  EXPECT_EQ(ui().browser_target, 1);
  // Drops the browser page again, leaving the configuration page on top for the next choice.
  h.menu.depth = 2;
  choose("Its sound chip is not emulated yet.");
  // An unplayable version gets a message instead of the browser, since no file could make it run.
  EXPECT_EQ(h.toast, "Third Test is not playable yet");
  EXPECT_EQ(top(), kPageRomConfig);
  choose("/roms/testgame.zip");
  // The browser stays open for version 0, so the file offered below belongs to the current
  // version.
  EXPECT_EQ(ui().browser_target, 0);

  // A set picked for the current version shows as ready on the page the browser returns to.
  activate_rom(h, "");
  h.rom_path.clear();
  refresh_rom_states(h);
  // Confirms the starting point; a state that was ready already would make the check below
  // meaningless.
  ASSERT_EQ(ui().roms[0].state, kRomNotSet);
  offer_rom_path(h, "/roms/picked/testgame.zip");
  // No refresh is requested here: accepting the file must itself bring the stored states up to
  // date.
  EXPECT_EQ(ui().roms[0].state, kRomReady);
  EXPECT_EQ(top(), kPageRomConfig);
}

}  // namespace

}  // namespace vx4k
